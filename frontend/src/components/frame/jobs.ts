// Pure functions over a job, shared by the sidebar and the job lists.
import type { Job, JobStatus } from "@/lib/bindings";

export type SourceIcon = "youtube" | "vimeo" | "other";

const statusBadges: Record<JobStatus, { label: string; color: string }> = {
  done: { label: "Done", color: "var(--green)" },
  running: { label: "Running", color: "var(--accent)" },
  queued: { label: "Queued", color: "var(--text-sub)" },
  paused: { label: "Paused", color: "var(--text-sub)" },
  failed: { label: "Failed", color: "var(--danger)" },
  cancelled: { label: "Cancelled", color: "var(--text-sub)" },
};

/** The label and colour of a status, ready for `Badge`. */
export function jobStatusBadge(status: JobStatus): { label: string; color: string } {
  return statusBadges[status];
}

/** A finished job opens its article; every other job its progress page. */
export function jobHref(job: Pick<Job, "id" | "status">): string {
  return `${job.status === "done" ? "/editor" : "/queue"}?id=${encodeURIComponent(job.id)}`;
}

// The last component of a local path, "/" and "\\" both separating.
const fileName = (path: string) => path.split(/[\\/]/).pop() || path;
const stem = (name: string) => (name.lastIndexOf(".") > 0 ? name.slice(0, name.lastIndexOf(".")) : name);

/**
 * The job's name in the lists: its title, else its link; a local file is
 * named by its file name, also in place of the title the probe took from
 * that name, so a job that failed early reads like one that got further.
 */
export function jobTitle(job: Pick<Job, "title" | "source_url"> & Partial<Pick<Job, "source_kind">>): string {
  if (job.source_kind === "file" && job.source_url) {
    const name = fileName(job.source_url);
    if (!job.title || job.title === stem(name)) return name;
  }
  return job.title || job.source_url || "Untitled video";
}

export function jobSourceIcon(job: Pick<Job, "source_kind">): SourceIcon {
  return job.source_kind === "youtube" || job.source_kind === "vimeo" ? job.source_kind : "other";
}

/** The icon for a link the user is typing. */
export function linkSourceIcon(text: string): SourceIcon {
  if (text.includes("youtube") || text.includes("youtu.be")) return "youtube";
  if (text.includes("vimeo")) return "vimeo";
  return "other";
}
