// What the intake components decide about a path, a link or a drop, and
// their fixed lists.
import type { OwnVideoSite, SearchPlatform } from "@/lib/bindings";

export const videoFilePattern = /\.(mp4|mov|m4v|mkv|webm|avi|mpg|mpeg|wmv|flv)$/i;

const httpStart = /^https?:\/\//i;

/** A text counts as a link when, trimmed, it begins with http:// or https://. */
export function isHttpLink(text: string): boolean {
  return httpStart.test(text.trim());
}

/** The first dropped path that is a video file, or null. */
export function firstVideoPath(paths: readonly string[]): string | null {
  return paths.find((path) => videoFilePattern.test(path)) ?? null;
}

/** The name a path ends with, after its last "/" or "\". */
export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/** The link a drop carries: the uri list, else the plain text, trimmed, first line; null unless it is http(s). */
export function droppedLink(uriList: string, plain: string): string | null {
  const line = (uriList || plain).trim().split(/\r?\n/)[0].trim();
  return httpStart.test(line) ? line : null;
}

export const ownVideoSites: readonly { site: OwnVideoSite; name: string; steps: string }[] = [
  {
    site: "youtube",
    name: "YouTube Studio",
    steps: "Open YouTube Studio → Content → hover over your video → ⋮ (three dots) → Download.",
  },
  {
    site: "vimeo",
    name: "Vimeo",
    steps: "Open your videos, open the video and choose Download (shown when downloads are allowed for that video).",
  },
  { site: "loom", name: "Loom", steps: "Open your library → ⋮ next to the video → Download." },
];

export const searchPlatforms: readonly { platform: SearchPlatform; label: string }[] = [
  { platform: "youtube", label: "YouTube" },
  { platform: "vimeo", label: "Vimeo" },
  { platform: "dailymotion", label: "Dailymotion" },
  { platform: "x", label: "X" },
  { platform: "tiktok", label: "TikTok" },
  { platform: "facebook", label: "Facebook" },
  { platform: "google", label: "Any site (Google)" },
];
