// The pure rules of the Models page: sizes, download progress, a row's
// error line and which AI modes are ready.
import type { AiMode, AiSettingsView, LocalModels, ModelView } from "@/lib/bindings";

/** Bytes as gigabytes: two decimals below 1 GB, one from there on. */
export function formatGigabytes(bytes: number): string {
  const gigabytes = bytes / 1e9;
  return `${gigabytes.toFixed(bytes < 1e9 ? 2 : 1)} GB`;
}

/** The progress line of a row, or null when it shows none. */
export function downloadProgress(model: ModelView): { percent: number; text: string } | null {
  const paused = model.status === "paused";
  if (model.status !== "downloading" && !(paused && model.downloaded_bytes > 0)) return null;
  const percent = model.size_bytes > 0 ? Math.min(100, (model.downloaded_bytes / model.size_bytes) * 100) : 0;
  const sizes = `${formatGigabytes(model.downloaded_bytes)} of ${formatGigabytes(model.size_bytes)}`;
  return { percent, text: `${paused ? "Paused" : "Downloading"}: ${sizes} (${Math.round(percent)}%)` };
}

/** A row's error line: its failed download, remove or use request, else the model's own error. */
export function rowError(failures: (Error | null)[], model: ModelView): string | null {
  return failures.find((failure) => failure !== null)?.message ?? model.error ?? null;
}

/** A row is faded when the model neither fits nor is installed. */
export const faded = (model: ModelView) => !model.fits && model.status !== "installed";

export interface ModeReadiness {
  ready: boolean;
  // The cloud card's "Ready: " text names the default provider's model.
  model: string | null;
}

export function modeReadiness(
  mode: AiMode,
  models: LocalModels | undefined,
  settings: AiSettingsView | undefined,
): ModeReadiness {
  if (mode === "local") {
    const ready = models?.models.some((m) => m.role === "writing" && m.status === "installed") ?? false;
    return { ready, model: null };
  }
  const provider = settings?.providers.find((view) => view.config.id === settings.default_cloud_provider);
  const ready = provider !== undefined && (provider.has_key || !provider.config.requires_key);
  return { ready, model: ready ? provider.config.model : null };
}
