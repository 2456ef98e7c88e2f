// The cache writes shared by the hooks and the event wiring: patching a
// cached job, the job upsert after a mutation, and the defaults read.
import type { QueryClient } from "@tanstack/react-query";
import type { AiMode, FrameDensity, Job } from "./bindings";
import { queryKeys } from "./keys";

/** Patches job `id` under ["job", id] and in ["jobs"]; writes only what is cached, fetches nothing. */
export function patchJob(client: QueryClient, id: string, fields: Partial<Job>): void {
  if (client.getQueryData<Job>(queryKeys.job(id)) !== undefined) {
    client.setQueryData<Job>(queryKeys.job(id), (job) => (job ? { ...job, ...fields } : job));
  }
  if (client.getQueryData<Job[]>(queryKeys.jobs()) !== undefined) {
    client.setQueryData<Job[]>(queryKeys.jobs(), (list) =>
      list?.map((job) => (job.id === id ? { ...job, ...fields } : job)),
    );
  }
}

// How far along its life a job is: it only moves on, except for a pause.
const lifeStep = (status: Job["status"]): number =>
  status === "queued" ? 0 : status === "running" || status === "paused" ? 1 : 2;

/**
 * Whether `copy` shows a later state of the job than `than`. Update times
 * are milliseconds, so a job claimed in the millisecond it was created has
 * two states with one time: then the copy further along its life is later.
 */
function isLaterCopy(copy: Job, than: Job): boolean {
  if (copy.updated_at !== than.updated_at) return copy.updated_at > than.updated_at;
  return lifeStep(copy.status) > lifeStep(than.status);
}

/**
 * Stores a job a mutation returned and puts it in its place, newest first,
 * in a cached list. The job's events can overtake the call's answer (a
 * created job starts at once), so a cached copy updated later is kept.
 */
export function upsertJob(client: QueryClient, job: Job): void {
  const list = client.getQueryData<Job[]>(queryKeys.jobs());
  const newest = [client.getQueryData<Job>(queryKeys.job(job.id)), list?.find((entry) => entry.id === job.id)].reduce<Job>(
    (kept, copy) => (copy !== undefined && isLaterCopy(copy, kept) ? copy : kept),
    job,
  );
  client.setQueryData(queryKeys.job(job.id), newest);
  if (list === undefined) return;
  // Array.prototype.sort is stable: on equal created_at the new copy stays ahead.
  const next = [newest, ...list.filter((entry) => entry.id !== job.id)];
  next.sort((a, b) => b.created_at - a.created_at);
  client.setQueryData(queryKeys.jobs(), next);
}

/** Replaces the cached job `id` with its list entry when the entry is a later copy. */
export function adoptListedJob(client: QueryClient, id: string): void {
  const cached = client.getQueryData<Job>(queryKeys.job(id));
  const listed = client.getQueryData<Job[]>(queryKeys.jobs())?.find((entry) => entry.id === id);
  if (cached !== undefined && listed !== undefined && isLaterCopy(listed, cached)) {
    client.setQueryData(queryKeys.job(id), listed);
  }
}

export function removeJob(client: QueryClient, id: string): void {
  client.removeQueries({ queryKey: queryKeys.job(id), exact: true });
  if (client.getQueryData<Job[]>(queryKeys.jobs()) !== undefined) {
    client.setQueryData<Job[]>(queryKeys.jobs(), (list) => list?.filter((job) => job.id !== id));
  }
}

export interface ArticleDefaults {
  target_words: number;
  density: FrameDensity;
  ai_mode: AiMode;
  output_language: string;
  video_language: string;
}

export const articleDefaultsFallback: ArticleDefaults = {
  target_words: 2500,
  density: "medium",
  ai_mode: "cloud",
  output_language: "en",
  video_language: "auto",
};

const defaultsFields = Object.keys(articleDefaultsFallback) as (keyof ArticleDefaults)[];

/** Reads the stored "defaults" text; a missing or null field takes the fallback's value. */
export function readDefaults(text: string | null): ArticleDefaults {
  let stored: unknown;
  try {
    stored = text === null ? {} : JSON.parse(text);
  } catch {
    return articleDefaultsFallback;
  }
  const record = stored !== null && typeof stored === "object" ? (stored as Record<string, unknown>) : {};
  const result: Record<string, unknown> = {};
  for (const field of defaultsFields) {
    const value = record[field];
    result[field] = value === undefined || value === null ? articleDefaultsFallback[field] : value;
  }
  return result as unknown as ArticleDefaults;
}
