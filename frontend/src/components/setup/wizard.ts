// The pure rules of the setup wizard: its steps, the system check's texts,
// the models a size picks, the sentence for missing local engines and the
// settings its last button writes.
import type { AiMode, DiskInfo, LocalModels, ModelView, SidecarStatus } from "@/lib/bindings";
import type { ArticleDefaults } from "@/lib/cache";

export type ModelTier = "lite" | "standard" | "pro";

/** The step names; with the cloud mode there are no models to show. */
export const wizardSteps = (mode: AiMode) =>
  mode === "cloud" ? ["System check", "AI mode"] : ["System check", "AI mode", "Models"];

const toolNames: Record<string, string> = {
  yt_dlp: "Video downloader (yt-dlp)",
  ffmpeg: "Media processing (ffmpeg)",
  ffprobe: "Media inspection (ffprobe)",
  whisper_server: "Speech recognition engine",
  llama_server: "Language & vision engine",
};

export const toolName = (id: string) => toolNames[id] ?? id;

export const tierTitles: Record<ModelTier, string> = { lite: "Lite", standard: "Standard", pro: "Pro" };

const gigabytes = (bytes: number) => `${(bytes / 1e9).toFixed(1)} GB`;

/** The models of the size's picks, as the core gives them (writing first). */
export function tierPicks(models: LocalModels, tier: ModelTier): ModelView[] {
  const ids = models.sizes.find((entry) => entry.size === tier)?.model_ids ?? [];
  return ids.flatMap((id) => models.models.filter((model) => model.id === id));
}

/** A size card's last line: the total of what it picks here, and the smaller size it repeats. */
export function sizeTotalLine(tier: ModelTier, models: LocalModels | undefined): string {
  const entry = models?.sizes.find((size) => size.size === tier);
  if (!entry) return "…";
  if (entry.model_ids.length === 0) return "No model fits";
  const total = gigabytes(entry.total_bytes);
  return entry.same_as ? `${total} · same models as ${tierTitles[entry.same_as]}` : total;
}

const names = (models: ModelView[]) => models.map((model) => model.name).join(" and ");

/**
 * The sentence under "Available Models" naming what the size picks and what
 * Finish downloads; without the engine that runs them it says they wait for it.
 */
export function picksLine(tier: ModelTier, picks: ModelView[], engineMissing = false): string {
  const size = `The ${tierTitles[tier]} size`;
  if (picks.length === 0) return `${size} fits no model on this computer's memory.`;
  const missing = picks.filter((model) => model.status !== "installed");
  if (missing.length === 0) return `${size} picks ${names(picks)}, already on this computer.`;
  const them = missing.length === picks.length ? (picks.length === 1 ? "it" : "them") : names(missing);
  const total = gigabytes(missing.reduce((sum, model) => sum + model.size_bytes - model.downloaded_bytes, 0));
  const line = `${size} picks ${names(picks)}; Quillory downloads ${them} (${total}) when you finish`;
  if (!engineMissing) return `${line}.`;
  return `${line}, but ${missing.length === 1 ? "it" : "they"} cannot run until the language & vision engine is installed.`;
}

const missingEngine = (sidecars: SidecarStatus[] | undefined, id: string) =>
  sidecars?.some((status) => status.sidecar === id && status.health.state === "missing") ?? false;

/** Whether the engine that runs the local writing and vision models is missing. */
export const languageEngineMissing = (sidecars: SidecarStatus[] | undefined) =>
  missingEngine(sidecars, "llama_server");

/**
 * With a local engine missing, what this installation can run now and what
 * needs the missing engine; else null. Without the speech engine only a
 * link with captions can be read; without the language engine only the
 * cloud mode writes and looks at frames.
 */
export function missingEnginesLine(sidecars: SidecarStatus[] | undefined): string | null {
  const speech = missingEngine(sidecars, "whisper_server");
  const language = languageEngineMissing(sidecars);
  if (!speech && !language) return null;
  const source = speech ? "from a video link that has captions" : "from a video file or a link";
  const mode = language ? "Cloud mode with a provider you connect under AI Models" : "any mode";
  const now = `Quillory can make an article on this installation now ${source}, in ${mode}.`;
  const needs = [
    speech && "a video file or a link without captions needs the speech recognition engine",
    language && "Local and Hybrid need the language & vision engine",
  ].filter(Boolean);
  return `${now} ${needs.join("; ").replace(/^./, (first) => first.toUpperCase())}.`;
}

export const diskLine = (disk: DiskInfo | null) =>
  disk === null ? "Unknown" : `${gigabytes(disk.free_bytes)} free of ${gigabytes(disk.total_bytes)}`;

// The core's low-space sentence is the one problem that begins with "Only".
export const diskLow = (problems: string[]) => problems.some((problem) => problem.startsWith("Only"));

/**
 * What Finish writes, in this order: the choices, the defaults with the
 * chosen mode (new jobs read those), and last the flag that lets the user
 * through.
 */
export const finishSettings = (mode: AiMode, tier: ModelTier, defaults: ArticleDefaults) => ({
  ai_mode: mode,
  model_tier: tier,
  defaults: { ...defaults, ai_mode: mode },
  setup_complete: true,
});
