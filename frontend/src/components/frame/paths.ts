// What the frame shows for a path. Paths may arrive with the export's
// trailing slash; an absent path counts as "/".
import type { JobStatus } from "../../lib/bindings";

export function normalPath(path: string | null | undefined): string {
  if (!path) return "/";
  return path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path;
}

const titles: [string, string][] = [
  ["/queue", "Analysing…"],
  ["/editor", "Blog Post"],
  ["/models", "AI Models"],
  ["/setup", "Welcome to Quillory"],
  ["/settings", "Settings"],
];

export function titleFor(path: string): string {
  return titles.find(([prefix]) => path.startsWith(prefix))?.[1] ?? "Quillory";
}

const stoppedTitles: Partial<Record<JobStatus, string>> = {
  failed: "Analysis failed",
  paused: "Analysis paused",
  cancelled: "Analysis cancelled",
};

/** The queue page's title: what happened once its job stopped, else the table's. */
export const queueTitle = (status: JobStatus | undefined): string =>
  (status && stoppedTitles[status]) || titleFor("/queue");

/** Whether the queue page's job has stopped, so nothing runs to be cancelled. */
export const queueStopped = (status: JobStatus | undefined): boolean => status !== undefined && status in stoppedTitles;

export const navigation = [
  { href: "/", label: "New Analysis", icon: "plus", active: (p: string) => p === "/" },
  { href: "/history", label: "History", icon: "history", active: (p: string) => p.startsWith("/history") },
  { href: "/scheduled", label: "Scheduled", icon: "calendar", active: (p: string) => p.startsWith("/scheduled") },
  {
    href: "/models",
    label: "AI Models",
    icon: "cpu",
    active: (p: string) => p.startsWith("/models") || p.startsWith("/setup"),
  },
  { href: "/settings", label: "Settings", icon: "settings", active: (p: string) => p.startsWith("/settings") },
] as const;

/** The navigation entry that counts as active; none on the job pages. */
export function activeHref(path: string): string | null {
  if (path.startsWith("/editor") || path.startsWith("/queue")) return null;
  return navigation.find((entry) => entry.active(path))?.href ?? null;
}

export const sidebarHidden = (path: string) => path.startsWith("/queue") || path.startsWith("/setup");

/** While setup is not complete, every page but the wizard is left for it. */
export const sentToSetup = (flag: boolean | null, path: string) => flag === false && !path.startsWith("/setup");

const routes = new Set(["/", "/queue", "/editor", "/history", "/scheduled", "/models", "/settings", "/setup"]);

export const knownRoute = (path: string) => routes.has(path);
