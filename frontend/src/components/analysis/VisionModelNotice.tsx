"use client";
// Where the screenshots' faces are found: in the cloud, with an installed
// vision model, or after downloading one.
import Link from "next/link";
import { monoText } from "@/components/frame/style";
import type { AiMode } from "@/lib/bindings";
import { useCancelLocalModelDownload, useDownloadLocalModel } from "@/lib/mutations";
import { useLocalModels } from "@/lib/queries";
import { downloadPercent, gigabytes, visionState } from "./vision";

const box = { padding: 14, borderRadius: 10, fontSize: 13, lineHeight: 1.5 } as const;

export function VisionModelNotice({ aiMode, needed }: { aiMode: AiMode; needed: boolean }) {
  const models = useLocalModels();
  const download = useDownloadLocalModel();
  const cancel = useCancelLocalModelDownload();
  if (!needed) return null;
  if (aiMode === "cloud") {
    return (
      <div data-testid="vision-notice" style={{ ...box, background: "var(--surface-2)", color: "var(--text-muted)" }}>
        In ChatGPT mode the original screenshots are sent to your provider to find faces. To keep them on your computer,
        use <b>Free</b> or <b>Mixed</b> mode with a vision model.
      </div>
    );
  }
  const state = visionState(models.data?.models);
  if (state.kind === "none") return null;
  const { model } = state;
  if (state.kind === "installed") {
    return (
      <div data-testid="vision-notice" style={{ ...box, background: "var(--surface-2)", color: "var(--text-muted)" }}>
        Screenshots are checked on this computer with <b>{model.name}</b>. Smaller vision models can miss a face, so
        glance over the screenshots before you publish.
      </div>
    );
  }
  const percent = downloadPercent(model);
  const downloading = model.status === "downloading";
  const problem = download.error?.message || model.error;
  return (
    <div
      data-testid="vision-notice"
      style={{ ...box, background: "var(--accent-dim)", border: "1px solid var(--accent-glow)", color: "var(--text)" }}
    >
      <div style={{ fontWeight: 600, color: "var(--accent)" }}>This needs a vision model on your computer</div>
      <div style={{ marginTop: 4, color: "var(--text-muted)" }}>
        A vision model finds the faces and other things to hide. Recommended for this computer: <b>{model.name}</b> (
        {gigabytes(model.size_bytes)}, free). It runs offline, so nothing leaves your computer.
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 12, marginTop: 10 }}>
        <button
          type="button"
          onClick={() => (downloading ? cancel.mutate(model.id) : download.mutate(model.id))}
          style={{
            fontSize: 13,
            fontWeight: 600,
            padding: "7px 12px",
            borderRadius: 8,
            border: "none",
            background: "var(--accent)",
            color: "#fff",
            cursor: "pointer",
          }}
        >
          {downloading ? "Stop" : model.status === "paused" ? "Resume download" : `Download ${model.name}`}
        </button>
        <Link href="/models" style={{ fontSize: 13, color: "var(--accent)" }}>
          All models
        </Link>
      </div>
      {(downloading || model.downloaded_bytes > 0) && (
        <div style={{ marginTop: 10 }}>
          <div
            role="progressbar"
            aria-valuenow={Math.round(percent)}
            style={{ height: 6, borderRadius: 3, background: "var(--surface-3)", overflow: "hidden" }}
          >
            <div style={{ width: `${percent}%`, height: "100%", background: "var(--accent)" }} />
          </div>
          <div style={{ ...monoText, fontSize: 12, color: "var(--text-muted)", marginTop: 4 }}>
            {`${gigabytes(model.downloaded_bytes)} of ${gigabytes(model.size_bytes)} (${percent.toFixed(0)}%)`}
          </div>
        </div>
      )}
      {problem && <div style={{ color: "var(--danger)", marginTop: 6 }}>{problem}</div>}
    </div>
  );
}
