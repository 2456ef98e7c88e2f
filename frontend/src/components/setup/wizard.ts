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

// The most memory a model of each size may need, in GB, as the start-up
// downloads count it.
const tierMemoryGb: Record<ModelTier, number> = { lite: 8, standard: 16, pro: 32 };

/**
 * The writing and the vision model a size picks, as the start-up downloads
 * pick them: in each role the best quality among the models needing no more
 * memory than the size allows and this computer has; of equal quality the
 * one needing less memory, and of those the later row.
 */
export function tierPicks(models: LocalModels, tier: ModelTier): ModelView[] {
  const memory = Math.min(models.hardware.ram_gb, tierMemoryGb[tier]);
  const picks: ModelView[] = [];
  for (const role of ["writing", "vision"] as const) {
    let best: ModelView | undefined;
    for (const model of models.models) {
      if (model.role !== role || model.min_ram_gb > memory) continue;
      if (!best || model.quality > best.quality || (model.quality === best.quality && model.min_ram_gb <= best.min_ram_gb)) {
        best = model;
      }
    }
    if (best) picks.push(best);
  }
  return picks;
}

const names = (models: ModelView[]) => models.map((model) => model.name).join(" and ");

/** The sentence under "Available Models" naming what the size picks and what Finish downloads. */
export function picksLine(tier: ModelTier, picks: ModelView[]): string {
  const size = `The ${tierTitles[tier]} size`;
  if (picks.length === 0) return `${size} fits no model on this computer's memory.`;
  const missing = picks.filter((model) => model.status !== "installed");
  if (missing.length === 0) return `${size} picks ${names(picks)}, already on this computer.`;
  return `${size} picks ${names(picks)}; Quillory downloads ${missing.length === picks.length ? (picks.length === 1 ? "it" : "them") : names(missing)} when you finish.`;
}

const engines = new Set(["whisper_server", "llama_server"]);

/** For the local mode, the one sentence saying which missing engines keep it from running; else null. */
export function missingEnginesLine(mode: AiMode, sidecars: SidecarStatus[] | undefined): string | null {
  if (mode !== "local" || !sidecars) return null;
  const missing = sidecars
    .filter((status) => engines.has(status.sidecar) && status.health.state === "missing")
    .map((status) => `the ${toolName(status.sidecar).toLowerCase()}`);
  if (missing.length === 0) return null;
  const verb = missing.length === 1 ? "is" : "are";
  return `Local mode cannot run until ${missing.join(" and ")} ${verb} installed; to go on now, go Back and choose Cloud or Hybrid.`;
}

const gigabytes = (bytes: number) => `${(bytes / 1e9).toFixed(1)} GB`;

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
