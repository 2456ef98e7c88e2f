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
import { downloadProgress, faded, formatGigabytes, rowError } from "./local";

const button = "text-[12px] py-1.5 px-3 rounded-lg font-medium cursor-pointer whitespace-nowrap";
const outlined = `${button} bg-transparent border border-border-strong text-text`;
const tinted = `${button} bg-accent-dim text-accent border border-accent`;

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
          <button type="button" className={outlined} onClick={() => select.mutate({ role: model.role, id: model.id })}>
            Use this
          </button>
        )}
        <button
          type="button"
          className={`${button} bg-transparent border-none text-text-muted`}
          onClick={() => remove.mutate(model.id)}
        >
          Remove
        </button>
      </>
    );
  } else if (model.status === "downloading") {
    buttons = (
      <button type="button" className={outlined} onClick={() => cancel.mutate(model.id)}>
        Stop
      </button>
    );
  } else {
    buttons = (
      <button
        type="button"
        className={`${tinted} ${download.isPending ? "opacity-60" : "opacity-100"}`}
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
    <div data-progress className="mt-2">
      <div className="h-1.5 rounded-full bg-surface-3 overflow-hidden">
        <div data-bar className="h-full bg-accent" style={{ width: `${progress.percent}%` }} />
      </div>
      <div className={`text-[12px] text-text-sub mt-1 ${monoText}`}>{progress.text}</div>
    </div>
  );
}

/**
 * `recommendation` replaces the row's "Recommended for this computer" badge
 * with another label, or with none when null.
 */
export function LocalModelRow({ model, recommendation }: { model: ModelView; recommendation?: string | null }) {
  const badge =
    recommendation === undefined ? (model.recommended ? "Recommended for this computer" : null) : recommendation;
  const { buttons, error } = useRowActions(model);
  const installed = model.status === "installed";
  const dim = faded(model);
  return (
    // A model that does not fit is faded by its text colours, not by
    // transparency, so every line keeps its contrast.
    <div data-model={model.id} data-faded={dim || undefined} className="py-3 px-4 bg-surface-2">
      <div className="flex items-start gap-3">
        <div className="flex-1 min-w-0">
          <div className={`flex flex-wrap items-center gap-2 text-[14px] font-medium ${dim ? "text-text-muted" : ""}`}>
            {model.name}
            {badge && <Badge label={badge} />}
            {model.in_use && <Badge label="In use" color="var(--green)" />}
            {!model.fits && !installed && (
              <Badge label={`Needs ${model.min_ram_gb} GB memory`} color="var(--text-sub)" />
            )}
          </div>
          <div className={`text-[12px] mt-0.5 ${dim ? "text-text-sub" : "text-text-muted"}`}>{model.description}</div>
          <div className={`text-[12px] text-text-sub ${monoText}`}>{formatGigabytes(model.size_bytes)}</div>
        </div>
        <div className="flex gap-2">{buttons}</div>
      </div>
      <Progress model={model} />
      {error && (
        <div data-error role="alert" className="text-[12px] text-danger mt-1.5">
          {error}
        </div>
      )}
    </div>
  );
}
