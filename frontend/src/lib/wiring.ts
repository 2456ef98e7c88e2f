// The job events wired into the cache, once per query client, inside the
// application window only.
import type { QueryClient } from "@tanstack/react-query";
import { events } from "./bindings";
import type { UnlistenFn } from "./bridge";
import { adoptListedJob, patchJob } from "./cache";
import { queryKeys } from "./keys";

/**
 * Registers the four listeners together and returns the function that ends
 * them. Ending before the registrations are done ends each listener as
 * soon as its registration completes. A failed registration is ignored.
 */
export function wireJobEvents(client: QueryClient): () => void {
  let ended = false;
  const registrations: Promise<UnlistenFn>[] = [
    events.jobProgress.listen(({ payload }) =>
      patchJob(client, payload.job_id, { progress: payload.progress, stage: payload.stage }),
    ),
    events.jobStageChanged.listen(({ payload }) => patchJob(client, payload.job_id, { stage: payload.stage })),
    events.articleSectionWritten.listen(({ payload }) => {
      void client.invalidateQueries({ queryKey: queryKeys.articleForJob(payload.job_id) });
    }),
    events.jobStatusChanged.listen(({ payload }) => {
      patchJob(client, payload.job_id, { status: payload.status, error: payload.error });
      // The answer of the call that created the job may land after its
      // events, and then with an older copy than the list fetched.
      void client
        .invalidateQueries({ queryKey: queryKeys.jobs() })
        .then(() => adoptListedJob(client, payload.job_id));
      void client.invalidateQueries({ queryKey: queryKeys.job(payload.job_id) });
      // A finished job's warnings are written with its article.
      void client.invalidateQueries({queryKey: queryKeys.articleWarnings(payload.job_id)});
    }),
  ];
  const unlistens: UnlistenFn[] = [];
  for (const registration of registrations) {
    registration.then(
      (unlisten) => (ended ? unlisten() : unlistens.push(unlisten)),
      () => undefined,
    );
  }
  return () => {
    ended = true;
    for (const unlisten of unlistens.splice(0)) unlisten();
  };
}
