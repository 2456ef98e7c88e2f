"use client";
// Where the screenshots' faces are found: in the cloud, with an installed
// vision model, or after downloading one.
import Link from "next/link";
import { Card } from "@/components/frame/Card";
import { monoText } from "@/components/frame/style";
import type { AiMode } from "@/lib/bindings";
import { useCancelLocalModelDownload, useDownloadLocalModel } from "@/lib/mutations";
import { useLocalModels } from "@/lib/queries";
import { downloadPercent, gigabytes, visionState } from "./vision";

export function VisionModelNotice({ aiMode, needed }: { aiMode: AiMode; needed: boolean }) {
  const models = useLocalModels();
  const download = useDownloadLocalModel();
  const cancel = useCancelLocalModelDownload();
  if (!needed) return null;
  if (aiMode === "cloud") {
    return (
      <Card size="sm" fill="grey" data-testid="vision-notice" className="text-[13px] leading-[1.5] text-text-muted">
        In Cloud mode the original screenshots are sent to your provider to find faces. To keep them on your computer,
        use <b>Local</b> or <b>Hybrid</b> mode with a vision model.
      </Card>
    );
  }
  const state = visionState(models.data?.models);
  if (state.kind === "none") return null;
  const { model } = state;
  if (state.kind === "installed") {
    return (
      <Card size="sm" fill="grey" data-testid="vision-notice" className="text-[13px] leading-[1.5] text-text-muted">
        Screenshots are checked on this computer with <b>{model.name}</b>. Smaller vision models can miss a face, so
        glance over the screenshots before you publish.
      </Card>
    );
  }
  const percent = downloadPercent(model);
  const downloading = model.status === "downloading";
  const problem = download.error?.message || model.error;
  return (
    <Card
      size="sm"
      fill="accent"
      line="glow"
      data-testid="vision-notice"
      className="text-[13px] leading-[1.5] text-text"
    >
      <div className="font-semibold text-accent">This needs a vision model on your computer</div>
      <div className="mt-1 text-text-muted">
        A vision model finds the faces and other things to hide. Recommended for this computer: <b>{model.name}</b> (
        {gigabytes(model.size_bytes)}, free). It runs offline, so nothing leaves your computer.
      </div>
      <div className="flex items-center gap-3 mt-2.5">
        <button
          type="button"
          onClick={() => (downloading ? cancel.mutate(model.id) : download.mutate(model.id))}
          className="text-[13px] font-semibold py-[7px] px-3 rounded-lg border-none bg-accent text-white cursor-pointer"
        >
          {downloading ? "Stop" : model.status === "paused" ? "Resume download" : `Download ${model.name}`}
        </button>
        <Link href="/models" className="text-[13px] text-accent">
          All models
        </Link>
      </div>
      {(downloading || model.downloaded_bytes > 0) && (
        <div className="mt-2.5">
          <div
            role="progressbar"
            aria-valuenow={Math.round(percent)}
            className="h-1.5 rounded-[3px] bg-surface-3 overflow-hidden"
          >
            <div className="h-full bg-accent" style={{ width: `${percent}%` }} />
          </div>
          <div className={`text-[12px] text-text-muted mt-1 ${monoText}`}>
            {`${gigabytes(model.downloaded_bytes)} of ${gigabytes(model.size_bytes)} (${percent.toFixed(0)}%)`}
          </div>
        </div>
      )}
      {problem && <div className="text-danger mt-1.5">{problem}</div>}
    </Card>
  );
}
