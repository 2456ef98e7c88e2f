// What the queue page shows, derived from the cached job alone on every
// render: the visible stage rows with their states, the bar, the heading,
// the sub-line, the buttons and the footer. An absent job (still loading)
// counts as having no fields.
import type { Job, Stage } from "../../lib/bindings";
import { jobTitle } from "../frame/jobs";
import { formatDuration } from "../frame/time";

export const queueStages: readonly { stage: Stage; label: string }[] = [
  { stage: "probe", label: "Reading video info" },
  { stage: "download", label: "Preparing the video file" },
  { stage: "subtitles", label: "Fetching captions" },
  { stage: "audio", label: "Extracting audio" },
  { stage: "transcribe", label: "Transcribing" },
  { stage: "scenes", label: "Detecting scenes" },
  { stage: "frames", label: "Grabbing frames" },
  { stage: "frame_understanding", label: "Understanding frames" },
  { stage: "topics", label: "Finding topics" },
  { stage: "outline", label: "Planning the article" },
  { stage: "frame_matching", label: "Matching frames to text" },
  { stage: "write", label: "Writing the article" },
  { stage: "illustrate", label: "Making pictures" },
  { stage: "assemble", label: "Assembling" },
];

export type RowState = "done" | "running" | "waiting" | "plain" | "failed";

export interface QueueRow {
  stage: Stage;
  label: string;
  state: RowState;
}

const frameStages: readonly Stage[] = ["scenes", "frames", "frame_understanding"];
const videoStages: readonly Stage[] = ["download", "audio"];

export function hasVideo(job: Job | undefined): boolean {
  return !job || job.source_kind === "file" || job.options.own_video === true;
}

export function usesFrames(job: Job | undefined): boolean {
  return hasVideo(job) && !job?.options.ai_images;
}

export function visibleStages(job: Job | undefined): Stage[] {
  const video = hasVideo(job);
  const frames = usesFrames(job);
  return queueStages
    .map((entry) => entry.stage)
    .filter((stage) => {
      if (stage === job?.stage) return true;
      if (stage === "illustrate") return !frames;
      if (frameStages.includes(stage)) return frames;
      if (videoStages.includes(stage)) return video;
      return true;
    });
}

export function currentIndex(job: Job | undefined, visible: readonly Stage[]): number {
  const index = job?.stage ? visible.indexOf(job.stage) : -1;
  return index < 0 ? 0 : index;
}

/** Unrounded and unclamped, as the bar's width takes it; full once done. */
export function percent(job: Job | undefined): number {
  if (job?.status === "done") return 100;
  return (job?.progress ?? 0) * 100;
}

// A failed job marks the stage it failed at; a paused or cancelled one shows
// its stored stage plain: neither done nor running.
const stopped = (job: Job | undefined) => job?.status === "paused" || job?.status === "cancelled";

export function rowState(job: Job | undefined, index: number, current: number): RowState {
  if (job?.status === "done" || index < current) return "done";
  if (index > current) return "waiting";
  if (job?.status === "failed") return "failed";
  return stopped(job) ? "plain" : "running";
}

export function queueRows(job: Job | undefined): QueueRow[] {
  const visible = visibleStages(job);
  const current = currentIndex(job, visible);
  const labels = new Map(queueStages.map((entry) => [entry.stage, entry.label]));
  return visible.map((stage, index) => ({
    stage,
    label: labels.get(stage) ?? stage,
    state: rowState(job, index, current),
  }));
}

// The lists' duration rule, so a 24-second video reads "1 min" everywhere.
export function durationSuffix(ms: number | null | undefined): string {
  return ms ? ` · ${formatDuration(ms)}` : "";
}

export function subLine(job: Job | undefined): { text: string; failed: boolean } {
  if (job?.status === "failed") return { text: job.error ?? "", failed: true };
  const name = job && (job.title || job.source_url) ? jobTitle(job) : "Starting…";
  return { text: name + durationSuffix(job?.duration_ms), failed: false };
}

export function footerLine(job: Job | undefined): string {
  switch (job?.options.ai_mode) {
    case "local":
      return "Running entirely on your machine · No data leaves your device";
    case "hybrid":
      return "Only transcript text and frame captions go to your cloud provider";
    default:
      return "Transcript and selected frames go to your cloud provider";
  }
}

export const canCancel = (job: Job | undefined) => job?.status === "queued" || job?.status === "running";
