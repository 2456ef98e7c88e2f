"use client";
// The editor page's copy result and export states, each a timed value that
// lives as long as the page.
import { useEffect, useRef, useState } from "react";
import { runExportImages, runExportPdf } from "@/lib/direct";
import {
  copiedFor,
  copyArticle,
  copyFailedFor,
  type CopyKind,
  type CopyResult,
  type ExportAnswer,
  type ExportState,
  runExport,
  timedValue,
} from "./actions";
import type { DocNode } from "./document";

export function useTimed<T>(idle: T) {
  const [value, setValue] = useState(idle);
  const timed = useRef<ReturnType<typeof timedValue<T>>>(null);
  timed.current ??= timedValue(idle, setValue);
  useEffect(() => () => timed.current?.end(), []);
  return [value, timed.current] as const;
}

// A saved state with warnings stays, like an error, until the next attempt.
function useExport(run: (jobId: string) => Promise<ExportAnswer>, savedForMs: number, fallback: string) {
  const [state, timed] = useTimed<ExportState>({ kind: "idle" });
  const start = async (jobId: string) => {
    timed.set({ kind: "saving" });
    const next = await runExport(() => run(jobId), fallback);
    timed.set(next, next.kind === "saved" && next.warnings.length === 0 ? savedForMs : undefined);
  };
  return { state, start };
}

export function useEditorActions(doc: DocNode | null, jobId: string) {
  const [copyResult, copyTimed] = useTimed<CopyResult>("none");
  const pdf = useExport(runExportPdf, 6_000, "Could not save the PDF.");
  const images = useExport(runExportImages, 8_000, "Could not save the images.");

  /** The copy action the publish panel gets too: false when nothing could be copied. */
  const copy = async (kind: CopyKind): Promise<boolean> => {
    if (!doc || !jobId) return false;
    const result = await copyArticle(doc, jobId, kind);
    copyTimed.set(result, result === "failed" ? copyFailedFor : copiedFor);
    return result !== "failed";
  };
  const exportPdf = () => (jobId ? pdf.start(jobId) : Promise.resolve());
  const exportImages = () => (jobId ? images.start(jobId) : Promise.resolve());
  return { copyResult, copy, pdf: pdf.state, exportPdf, images: images.state, exportImages };
}
