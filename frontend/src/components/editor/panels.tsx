"use client";
// The slot under the editor's header where its two panels open: publishing
// gets the job id and the page's copy and PDF actions, social posts the id.
import type { useDisclosure } from "@/components/frame/useDisclosure";
import { PublishPanel } from "../publish/PublishPanel";
import { SocialPostsPanel } from "../social/SocialPostsPanel";
import type { CopyKind } from "./actions";

export type OpenPanel = "none" | "publish" | "social";

export interface PanelProps {
  open: OpenPanel;
  /** The open panel's side of its disclosure. */
  area: ReturnType<typeof useDisclosure<HTMLElement>>["area"];
  jobId: string;
  copy: (kind: CopyKind) => Promise<boolean>;
  exportPdf: () => Promise<void>;
}

const names = { publish: "Publish", social: "Social posts" };

export function EditorPanel({ open, area, jobId, copy, exportPdf }: PanelProps) {
  if (open === "none" || !jobId) return null;
  return (
    <section {...area} aria-label={names[open]} className="max-w-[42rem] outline-none" data-panel={open}>
      {open === "publish" ? (
        <PublishPanel jobId={jobId} copy={copy} exportPdf={exportPdf} />
      ) : (
        <SocialPostsPanel jobId={jobId} />
      )}
    </section>
  );
}
