"use client";
// The publish panel's list of targets: a tick box per target, and under a
// target that was sent to, its result with the link and "Copy link".
import { Announce, monoText } from "@/components/frame";
import type { ExportTarget } from "@/lib/bindings";
import type { RowResult } from "./results";

const resultColours: Record<RowResult["state"], string> = {
  error: "text-danger",
  ok: "text-green",
  sending: "text-text-sub",
};

export const smallButton = "rounded-md px-2 py-0.5 text-[12px] font-medium disabled:opacity-60";
export const plainButton = "bg-surface border border-border-strong text-text-muted";

interface RowProps {
  target: ExportTarget;
  selected: boolean;
  disabled: boolean;
  result: RowResult | undefined;
  linkCopied: boolean;
  onToggle: () => void;
  onCopyLink: (link: string) => void;
}

function TargetRow({ target, selected, disabled, result, linkCopied, onToggle, onCopyLink }: RowProps) {
  const website = target.kind === "website";
  return (
    <li
      data-target-id={target.id}
      data-selected={selected ? "true" : "false"}
      className={`flex flex-col gap-1 px-3 py-2 ${selected ? "bg-accent-dim" : "bg-white"}`}
    >
      <label className="flex min-w-0 cursor-pointer items-center gap-2 text-[13px]">
        <input type="checkbox" checked={selected} disabled={disabled} onChange={onToggle} />
        <span className="font-medium text-text">{target.name}</span>
        <span className={`rounded px-1.5 py-px text-[11px] bg-surface-3 text-text-muted ${monoText}`}>
          {website ? "Website" : "WordPress"}
        </span>
        <span className={`min-w-0 truncate text-[12px] text-text-sub ${monoText}`}>{target.base_url}</span>
      </label>
      {result && (
        <div data-result={result.state} className="flex flex-col gap-1 pl-6 text-[12px]">
          {/* From "Sending…" to how it went, read as it changes. */}
          <p role="status" className={resultColours[result.state]}>
            {result.message}
          </p>
          {result.link && (
            <p className="flex items-center gap-2">
              <span data-link className={`break-all text-text-muted ${monoText}`}>
                {result.link}
              </span>
              <button
                type="button"
                className={`${smallButton} shrink-0 ${plainButton}`}
                onClick={() => onCopyLink(result.link ?? "")}
              >
                {linkCopied ? "Copied" : "Copy link"}
              </button>
              <Announce text={linkCopied ? "Copied" : ""} />
            </p>
          )}
        </div>
      )}
    </li>
  );
}

interface ListProps {
  targets: readonly ExportTarget[];
  selection: readonly string[];
  disabled: boolean;
  results: Readonly<Record<string, RowResult>>;
  copied: string;
  onToggle: (id: string) => void;
  onCopyLink: (id: string, link: string) => void;
}

export function TargetList({ targets, selection, disabled, results, copied, onToggle, onCopyLink }: ListProps) {
  return (
    <ul data-targets className="max-h-[240px] divide-y divide-border overflow-y-auto rounded-lg border border-border">
      {targets.map((target) => (
        <TargetRow
          key={target.id}
          target={target}
          selected={selection.includes(target.id)}
          disabled={disabled}
          result={results[target.id]}
          linkCopied={copied === `link-${target.id}`}
          onToggle={() => onToggle(target.id)}
          onCopyLink={(link) => onCopyLink(target.id, link)}
        />
      ))}
    </ul>
  );
}
