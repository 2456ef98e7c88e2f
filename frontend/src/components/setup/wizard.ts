// The pure rules of the setup wizard: its steps, the system check's texts
// and the settings its last button writes.
import type { AiMode, DiskInfo } from "@/lib/bindings";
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
