// A video is being made while any cached job is queued or running; then no
// update may interrupt it.
import type { Job } from "../../lib/bindings";
import { useJobs } from "../../lib/queries";

export const isVideoBeingMade = (jobs: readonly Pick<Job, "status">[] | undefined): boolean =>
  (jobs ?? []).some((job) => job.status === "queued" || job.status === "running");

export function useVideoBeingMade(): boolean {
  return isVideoBeingMade(useJobs().data);
}
