"use client";
// The editor's publish panel: sends the job's article to the chosen
// WordPress sites and websites, one after another, as a draft, at once or
// planned through the post scheduler; below, the article's copies, its PDF
// and the Markdown export for static sites.
import Link from "next/link";
import { useEffect, useState } from "react";
import { Select } from "@/components/select";
import type { ExportTarget } from "@/lib/bindings";
import { usePublishToWebsite, usePublishToWordpress, useSchedulePost } from "@/lib/mutations";
import { useExportTargets } from "@/lib/queries";
import type { CopyKind } from "../editor/actions";
import { tryCopyText } from "../editor/copy";
import { useTimed } from "../editor/useEditorActions";
import { CopySection, MarkdownSection } from "./ArticleCopies";
import { DateTimeField } from "./DateTimeField";
import {
  failedResult,
  type Mode,
  type RowResult,
  scheduledResult,
  sendLabel,
  sending,
  websiteResult,
  wordpressResult,
} from "./results";
import { runAtSeconds, timeValid, tomorrowAtNine } from "./schedule";
import { fitSelection, readSelection, toggled, writeSelection } from "./selection";
import { plainButton, smallButton, TargetList } from "./TargetList";

const modeOptions = [
  { value: "draft", label: "Save as draft", hint: "Recommended" },
  { value: "publish", label: "Publish now" },
  { value: "schedule", label: "Schedule for later" },
];

const copiedFor = 1_500;

export interface PublishPanelProps {
  jobId: string;
  copy: (kind: CopyKind) => Promise<boolean>;
  exportPdf: () => Promise<void>;
}

/** The send of one target, by mode and kind; resolves to the row to show, never fails. */
function useSendOne(jobId: string) {
  const toWordpress = usePublishToWordpress();
  const toWebsite = usePublishToWebsite();
  const schedule = useSchedulePost();
  return async (target: ExportTarget, mode: Mode, runAt: number): Promise<RowResult> => {
    try {
      const targetId = target.id;
      if (mode === "schedule") return scheduledResult(await schedule.mutateAsync({ jobId, targetId, runAt }));
      if (target.kind === "website")
        return websiteResult(await toWebsite.mutateAsync({ jobId, targetId, status: mode }));
      return wordpressResult(await toWordpress.mutateAsync({ jobId, targetId, status: mode }));
    } catch (error) {
      return failedResult(error);
    }
  };
}

function EmptyTargets() {
  return (
    <div className="flex flex-col gap-2 text-[13px]" data-empty-targets>
      <p className="text-text-muted">
        Connect WordPress sites or your own websites (Next.js, React, Laravel or any API) to publish with one click. You
        can add as many as you like.
      </p>
      <Link href="/settings" className="font-medium text-accent">
        Connect a website in Settings
      </Link>
    </div>
  );
}

function ScheduleNote({ valid }: { valid: boolean }) {
  return (
    <p data-schedule-note className="text-[12px] text-text-muted">
      WordPress sites publish it themselves at that time. Other websites get it from Quillory at that time, so Quillory
      must be open (posts missed while it was closed go out when you open it). See all planned posts under{" "}
      <Link href="/scheduled" className="underline text-accent">
        Scheduled
      </Link>
      .{!valid && <span className="text-danger"> Pick a time in the future.</span>}
    </p>
  );
}

export function PublishPanel({ jobId, copy, exportPdf }: PublishPanelProps) {
  const targets = useExportTargets();
  const list = targets.data;
  const [selection, setSelection] = useState<string[]>(() => readSelection());
  const [mode, setMode] = useState<Mode>("draft");
  const [planned, setPlanned] = useState(() => tomorrowAtNine());
  const [results, setResults] = useState<Record<string, RowResult>>({});
  const [busy, setBusy] = useState(false);
  const [copied, copiedTimed] = useTimed("");
  const sendOne = useSendOne(jobId);

  useEffect(() => {
    if (list) setSelection((ids) => fitSelection(ids, list));
  }, [list]);

  const chosen = list ? selection : [];
  const valid = timeValid(planned);
  const disabled = chosen.length === 0 || busy || (mode === "schedule" && !valid);

  const choose = (ids: string[]) => {
    setSelection(ids);
    writeSelection(ids);
  };

  const send = async () => {
    setBusy(true);
    setResults({});
    const runAt = runAtSeconds(planned);
    for (const id of chosen) {
      const target = list?.find((t) => t.id === id);
      if (!target) continue;
      setResults((all) => ({ ...all, [id]: sending }));
      const result = await sendOne(target, mode, runAt);
      setResults((all) => ({ ...all, [id]: result }));
    }
    setBusy(false);
  };

  const copyArticle = async (kind: CopyKind) => {
    const ok = await copy(kind);
    copiedTimed.set(ok ? kind : "failed", copiedFor);
  };
  const copyLink = async (id: string, link: string) => {
    if (await tryCopyText(link)) copiedTimed.set(`link-${id}`, copiedFor);
  };

  return (
    <div data-publish-panel className="flex flex-col gap-4 rounded-xl p-4 bg-surface-2 border border-border">
      {list && list.length === 0 ? (
        <EmptyTargets />
      ) : (
        <section className="flex flex-col gap-2" data-section="publish">
          <div className="flex items-center justify-between">
            <h3 className="text-[13px] font-semibold">Publish to</h3>
            <span className="flex gap-1">
              <button
                type="button"
                className={`${smallButton} ${plainButton}`}
                onClick={() => choose((list ?? []).map((t) => t.id))}
              >
                All
              </button>
              <button type="button" className={`${smallButton} ${plainButton}`} onClick={() => choose([])}>
                None
              </button>
            </span>
          </div>
          <TargetList
            targets={list ?? []}
            selection={chosen}
            disabled={busy}
            results={results}
            copied={copied}
            onToggle={(id) => choose(toggled(chosen, id))}
            onCopyLink={(id, link) => void copyLink(id, link)}
          />
          {targets.error && <p className="text-[12px] text-danger">{targets.error.message}</p>}
          <div className="flex flex-wrap items-center gap-2">
            <Select
              size="sm"
              ariaLabel="How to publish"
              className="w-[230px]"
              value={mode}
              options={modeOptions}
              onChange={(value) => setMode(value as Mode)}
            />
            {mode === "schedule" && (
              <DateTimeField
                label="Publish on"
                inputClassName="rounded-lg px-2 py-1 text-[12px] bg-white border border-border-strong"
                value={planned}
                disabled={busy}
                onChange={setPlanned}
              />
            )}
            <button
              type="button"
              data-send
              className="rounded-lg px-3 py-1.5 text-[13px] font-medium text-white disabled:opacity-60 bg-accent"
              disabled={disabled}
              onClick={() => void send()}
            >
              {sendLabel(mode, chosen.length, busy)}
            </button>
          </div>
          {mode === "schedule" && <ScheduleNote valid={valid} />}
        </section>
      )}
      <CopySection copied={copied} onCopy={(kind) => void copyArticle(kind)} onPdf={() => void exportPdf()} />
      <MarkdownSection jobId={jobId} />
    </div>
  );
}
