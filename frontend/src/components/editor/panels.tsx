"use client";
// The slot under the editor's header where its two panels open. The panels
// themselves are drawn by their own components, which get the job id and,
// for publishing, the page's copy and PDF actions.
import type { CopyKind } from "./actions";

export type OpenPanel = "none" | "publish" | "social";

export interface PanelProps {
  open: OpenPanel;
  jobId: string;
  copy: (kind: CopyKind) => Promise<boolean>;
  exportPdf: () => Promise<void>;
}

export function EditorPanel({ open }: PanelProps) {
  if (open === "none") return null;
  return <section className="max-w-[42rem]" data-panel={open} />;
}
