"use client";
// One local model: its badges, size, download progress, actions and the
// error line of its own requests.
import { Badge, monoText } from "@/components/frame";
import type { ModelView } from "@/lib/bindings";
import {
  useCancelLocalModelDownload,
  useDeleteLocalModel,
  useDownloadLocalModel,
  useSelectLocalModel,
} from "@/lib/mutations";
import type { CSSProperties } from "react";
import { downloadProgress, faded, formatGigabytes, rowError } from "./local";

const button: CSSProperties = {
  fontSize: 12,
  padding: "6px 12px",
  borderRadius: 8,
  fontWeight: 500,
  cursor: "pointer",
  background: "transparent",
  whiteSpace: "nowrap",
};
const outlined: CSSProperties = { ...button, border: "1px solid var(--border-strong)", color: "var(--text)" };
const tinted: CSSProperties = {
  ...button,
  background: "var(--accent-dim)",
  color: "var(--accent)",
  border: "1px solid var(--accent)",
};

function useRowActions(model: ModelView) {
  const download = useDownloadLocalModel();
  const cancel = useCancelLocalModelDownload();
  const remove = useDeleteLocalModel();
  const select = useSelectLocalModel();
  const error = rowError([download.error, remove.error, select.error], model);
  let buttons;
  if (model.status === "installed") {
    const usable = (model.role === "writing" || model.role === "vision") && !model.in_use;
    buttons = (
      <>
        {usable && (
          <button type="button" style={outlined} onClick={() => select.mutate({ role: model.role, id: model.id })}>
            Use this
          </button>
        )}
        <button type="button" style={{ ...button, border: "none", color: "var(--text-muted)" }} onClick={() => remove.mutate(model.id)}>
          Remove
        </button>
      </>
    );
  } else if (model.status === "downloading") {
    buttons = (
      <button type="button" style={outlined} onClick={() => cancel.mutate(model.id)}>
        Stop
      </button>
    );
  } else {
    buttons = (
      <button
        type="button"
        style={{ ...tinted, opacity: download.isPending ? 0.6 : 1 }}
        disabled={download.isPending}
        onClick={() => download.mutate(model.id)}
      >
        {model.status === "paused" ? "Resume" : "Download"}
      </button>
    );
  }
  return { buttons, error };
}

function Progress({ model }: { model: ModelView }) {
  const progress = downloadProgress(model);
  if (!progress) return null;
  return (
    <div data-progress style={{ marginTop: 8 }}>
      <div style={{ height: 6, borderRadius: 999, background: "var(--surface-3)", overflow: "hidden" }}>
        <div data-bar style={{ width: `${progress.percent}%`, height: "100%", background: "var(--accent)" }} />
      </div>
      <div style={{ ...monoText, fontSize: 12, color: "var(--text-sub)", marginTop: 4 }}>{progress.text}</div>
    </div>
  );
}

/**
 * `recommendation` replaces the row's "Recommended for this computer" badge
 * with another label, or with none when null.
 */
export function LocalModelRow({ model, recommendation }: { model: ModelView; recommendation?: string | null }) {
  const badge = recommendation === undefined ? (model.recommended ? "Recommended for this computer" : null) : recommendation;
  const { buttons, error } = useRowActions(model);
  const installed = model.status === "installed";
  return (
    <div
      data-model={model.id}
      style={{ padding: "12px 16px", background: "var(--surface-2)", opacity: faded(model) ? 0.55 : 1 }}
    >
      <div style={{ display: "flex", alignItems: "flex-start", gap: 12 }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <div style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 8, fontSize: 14, fontWeight: 500 }}>
            {model.name}
            {badge && <Badge label={badge} />}
            {model.in_use && <Badge label="In use" color="var(--green)" />}
            {!model.fits && !installed && <Badge label={`Needs ${model.min_ram_gb} GB memory`} color="var(--text-sub)" />}
          </div>
          <div style={{ fontSize: 12, color: "var(--text-muted)", marginTop: 2 }}>{model.description}</div>
          <div style={{ ...monoText, fontSize: 12, color: "var(--text-sub)" }}>{formatGigabytes(model.size_bytes)}</div>
        </div>
        <div style={{ display: "flex", gap: 8 }}>{buttons}</div>
      </div>
      <Progress model={model} />
      {error && (
        <div data-error style={{ fontSize: 12, color: "var(--danger)", marginTop: 6 }}>
          {error}
        </div>
      )}
    </div>
  );
}
