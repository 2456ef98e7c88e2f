"use client";
// The slot under the editor's header where its two panels open: publishing
// gets the job id and the page's copy and PDF actions, social posts the id.
import { PublishPanel } from "../publish/PublishPanel";
import { SocialPostsPanel } from "../social/SocialPostsPanel";
import type { CopyKind } from "./actions";

export type OpenPanel = "none" | "publish" | "social";

export interface PanelProps {
  open: OpenPanel;
  jobId: string;
  copy: (kind: CopyKind) => Promise<boolean>;
  exportPdf: () => Promise<void>;
}

export function EditorPanel({ open, jobId, copy, exportPdf }: PanelProps) {
  if (open === "none" || !jobId) return null;
  return (
    <section className="max-w-[42rem]" data-panel={open}>
      {open === "publish" ? (
        <PublishPanel jobId={jobId} copy={copy} exportPdf={exportPdf} />
      ) : (
        <SocialPostsPanel jobId={jobId} />
      )}
    </section>
  );
}
