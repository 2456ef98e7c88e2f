// A probe for the browser tests, bundled by them and run in a page on the
// test host: the real Providers around one component that creates a job
// with useCreateJob and reads it and the job list through useJob and
// useJobs. Every render is kept on window.__cacheProbe, with the status
// events the page heard, so a test can compare what the cache showed with
// the commands the host saw.
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import type { Job, NewJob } from "../bindings";
import { listen } from "../bridge";
import { useCreateJob } from "../mutations";
import { useJob, useJobs } from "../queries";
import { mountInProviders } from "./mount";

type Seen = Pick<Job, "status" | "progress" | "stage" | "title">;

interface Render {
  job: Seen | null; // under ["job", id]
  listed: Seen | null; // the job's entry in ["jobs"]
}

// The cached job the handshake patches: once its progress moves, the
// event wiring is live.
const handshakeId = "probe-handshake";

const seen = (job: Job | undefined): Seen | null =>
  job ? { status: job.status, progress: job.progress, stage: job.stage, title: job.title } : null;

const probe = {
  renders: [] as Render[],
  statusEvents: [] as string[],
  wired: false,
  jobId: null as string | null,
  create: null as ((input: NewJob) => void) | null,
};

function Watch() {
  const client = useQueryClient();
  const create = useCreateJob();
  const id = create.data?.id;
  const job = useJob(id);
  const jobs = useJobs();
  const [handshake] = useState(() => {
    client.setQueryData(["job", handshakeId], { id: handshakeId, progress: 0 });
    return client.getQueryCache().subscribe(() => {
      probe.wired ||= client.getQueryData<Job>(["job", handshakeId])?.progress !== 0;
    });
  });
  useEffect(() => handshake, [handshake]);
  probe.create = create.mutate;
  probe.jobId = id ?? null;
  probe.renders.push({ job: seen(job.data), listed: seen(jobs.data?.find((entry) => entry.id === id)) });
  return null;
}

export async function mountCacheProbe(): Promise<void> {
  await listen<{ job_id: string; status: string }>("job-status-changed", ({ payload }) => {
    probe.statusEvents.push(`${payload.job_id} ${payload.status}`);
  });
  mountInProviders(<Watch />);
}

Object.assign(window, { __cacheProbe: probe, __mountCacheProbe: mountCacheProbe });
