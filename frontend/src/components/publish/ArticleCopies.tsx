"use client";
// The publish panel's lower sections: the article's copies and PDF again,
// and the Markdown export for static sites.
import { useState } from "react";
import { Announce, monoText } from "@/components/frame";
import { type MarkdownLayout, markdownLayouts } from "@/lib/markdownLayouts";
import { useExportMarkdownFiles } from "@/lib/mutations";
import { useMarkdownLayout } from "@/lib/queries";
import type { CopyKind } from "../editor/actions";
import { plainButton } from "./TargetList";

const button = "rounded-lg px-3 py-1.5 text-[13px] font-medium disabled:opacity-60";
const heading = "text-[13px] font-semibold";

const copies: { kind: CopyKind; label: string }[] = [
  { kind: "html", label: "Copy HTML" },
  { kind: "html-images", label: "Copy HTML with images inside" },
  { kind: "md", label: "Copy Markdown" },
];

interface CopiesProps {
  copied: string;
  onCopy: (kind: CopyKind) => void;
  onPdf: () => void;
}

export function CopySection({ copied, onCopy, onPdf }: CopiesProps) {
  return (
    <section className="flex flex-col gap-2" data-section="copies">
      <h3 className={heading}>Copy or download the article</h3>
      <div className="flex flex-wrap gap-2">
        {copies.map(({ kind, label }) => (
          <button key={kind} type="button" className={`${button} ${plainButton}`} onClick={() => onCopy(kind)}>
            {copied === kind ? "Copied" : label}
          </button>
        ))}
        <button type="button" className={`${button} ${plainButton}`} onClick={onPdf}>
          Download PDF
        </button>
      </div>
      <Announce text={copies.some(({ kind }) => kind === copied) ? "Copied" : ""} />
      {copied === "failed" && (
        <p role="alert" className="text-[12px] text-danger">
          Could not copy. Please try again.
        </p>
      )}
      <p className="text-[12px] text-text-sub">
        “With images inside” embeds the screenshots in the HTML, so it shows correctly when pasted into any editor.
        Without it, images are named like <span className={monoText}>article-01.jpg</span> for you to upload, as{" "}
        <span className="font-medium">Images</span> at the top saves them as files in a folder.
      </p>
    </section>
  );
}

export function MarkdownSection({ jobId }: { jobId: string }) {
  const exporting = useExportMarkdownFiles();
  const remembered = useMarkdownLayout();
  const [picked, setPicked] = useState<MarkdownLayout | null>(null);
  const layout = picked ?? remembered.data ?? "plain";
  const folder = exporting.data;
  return (
    <section className="flex flex-col gap-2" data-section="markdown">
      <h3 className={heading}>Static sites (Next.js, Astro, Hugo, Jekyll)</h3>
      <p className="text-[12px] text-text-muted">
        Saves the article as a Markdown file with front matter, plus its images, into a folder you choose.
      </p>
      <div className="flex flex-wrap items-center gap-2">
        <label className="flex items-center gap-2 text-[12px]">
          Layout
          <select
            data-markdown-layout
            className="rounded-lg border border-border bg-surface px-2 py-1 text-[12px]"
            value={layout}
            onChange={(event) => setPicked(event.target.value as MarkdownLayout)}
          >
            {markdownLayouts.map(({ value, label }) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          className={`${button} ${plainButton}`}
          disabled={exporting.isPending}
          onClick={() => exporting.mutate({ jobId, layout })}
        >
          {exporting.isPending ? "Saving…" : "Save as Markdown files…"}
        </button>
      </div>
      {folder && (
        <p data-markdown-saved className="text-[12px] text-green">
          Saved to <span className={`break-all ${monoText}`}>{folder}</span>
        </p>
      )}
      {exporting.error && <p className="text-[12px] text-danger">{exporting.error.message}</p>}
    </section>
  );
}
