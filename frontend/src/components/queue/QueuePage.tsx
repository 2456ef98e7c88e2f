"use client";
// Follows one job while it runs. Everything shown comes from the cached job
// (kept live by the job events); the page's own state is the pending move
// to the editor once the job is done.
import { useRouter } from "next/navigation";
import { useEffect, useRef } from "react";
import { Badge, Icon, jobStatusBadge } from "@/components/frame";
import { queueStopped } from "@/components/frame/paths";
import type { Job } from "@/lib/bindings";
import { useCancelJob, useRetryJob } from "@/lib/mutations";
import { useJob } from "@/lib/queries";
import { canCancel, footerLine, percent, type QueueRow, queueRows, subLine } from "./stages";

const moveAfterMs = 600;

const plainButton = "rounded-lg px-4 py-2 text-[13px] font-medium";

function heading(job: Job | undefined): string {
  if (job?.status === "failed") return "Something went wrong";
  if (job?.status === "paused" || job?.status === "cancelled") return jobStatusBadge(job.status).label;
  return "Analysing video";
}

// It moves only while something runs: a stopped job's mark stands still.
function Mark({ still }: { still: boolean }) {
  return (
    <div data-mark={still ? "still" : "moving"} className="relative flex h-20 w-20 items-center justify-center">
      <div className={`absolute inset-0 rounded-full bg-accent-dim ${still ? "" : "qy-pulse"}`} />
      <div
        className={`relative flex size-20 items-center justify-center rounded-full bg-surface-2 border-[1.5px] ${still ? "border-border-strong" : "border-accent"}`}
      >
        <span className={still ? "flex" : "flex qy-spin"}>
          <Icon name="model" size={28} color={still ? "var(--text-sub)" : "var(--accent)"} />
        </span>
      </div>
    </div>
  );
}

function RowIcon({ state }: { state: QueueRow["state"] }) {
  if (state === "done")
    return (
      <span className="flex size-7 items-center justify-center rounded-lg bg-green">
        <Icon name="check" size={13} color="#fff" />
      </span>
    );
  if (state === "running")
    return (
      <span className="flex size-7 items-center justify-center rounded-lg bg-accent">
        <span className="flex qy-spin-fast">
          <Icon name="model" size={14} color="#fff" />
        </span>
      </span>
    );
  if (state === "failed")
    return (
      <span className="flex size-7 items-center justify-center rounded-lg bg-danger">
        <Icon name="close" size={13} color="#fff" />
      </span>
    );
  return (
    <span className="flex size-7 items-center justify-center rounded-lg bg-surface-3">
      <Icon name="model" size={14} color="var(--text-sub)" />
    </span>
  );
}

function Row({ row }: { row: QueueRow }) {
  const running = row.state === "running";
  return (
    <li
      data-stage={row.stage}
      data-state={row.state}
      className={`flex items-center gap-3 rounded-xl px-3 py-2.5 border ${running ? "bg-accent-dim border-accent" : row.state === "failed" ? "bg-surface-2 border-danger" : "bg-surface-2 border-border"}`}
    >
      <RowIcon state={row.state} />
      <span className={`flex-1 text-[14px] ${row.state === "waiting" ? "text-text-sub" : "text-text"}`}>
        {row.label}
      </span>
      {row.state === "done" && <Badge label="Done" color="var(--green)" />}
      {running && <Badge label="Running…" color="var(--accent)" />}
      {row.state === "failed" && <Badge label="Failed" color="var(--danger)" />}
    </li>
  );
}

const neutral = "bg-surface-3 text-text-muted";

// Back from a failed job opens the form as it was filled for it.
function BackButton({ from }: { from?: string }) {
  const router = useRouter();
  const target = from ? `/?from=${encodeURIComponent(from)}` : "/";
  return (
    <button type="button" className={`${plainButton} ${neutral}`} onClick={() => router.push(target)}>
      Back
    </button>
  );
}

function Buttons({ id, job }: { id: string; job: Job | undefined }) {
  const retry = useRetryJob();
  const cancel = useCancelJob();
  const stopped = job?.status === "failed" || job?.status === "paused" || job?.status === "cancelled";
  if (!id || (!stopped && !canCancel(job))) return null;
  return (
    <div className="flex flex-col items-center gap-2">
      <div className="flex gap-2">
        {job?.status === "failed" && (
          <button
            type="button"
            className={`bg-accent text-white ${plainButton}`}
            disabled={retry.isPending}
            onClick={() => retry.mutate(id)}
          >
            Retry
          </button>
        )}
        {canCancel(job) && (
          <button
            type="button"
            className={`${plainButton} ${neutral}`}
            disabled={cancel.isPending}
            onClick={() => cancel.mutate(id)}
          >
            Cancel job
          </button>
        )}
        {stopped && <BackButton from={job?.status === "failed" ? id : undefined} />}
      </div>
      {cancel.isError && <p className="text-[13px] text-danger">{cancel.error.message}</p>}
    </div>
  );
}

function NotFound() {
  return (
    <main
      className="flex min-h-0 flex-1 flex-col items-center justify-center gap-6"
      data-page="queue"
      data-state="not-found"
    >
      <div className="flex items-center">
        <h1 className="mr-5 border-r pr-6 text-[24px] font-medium leading-[49px] border-border-strong">404</h1>
        <p className="text-[14px] leading-[49px]">This page could not be found.</p>
      </div>
      <BackButton />
    </main>
  );
}

/** Opens the job's article `moveAfterMs` after it is done, unless the status, the id or the page changes first. */
function useMoveWhenDone(job: Job | undefined) {
  const router = useRouter();
  const routerRef = useRef(router);
  routerRef.current = router;
  const status = job?.status;
  const jobId = job?.id;
  useEffect(() => {
    if (status !== "done" || !jobId) return;
    const timer = setTimeout(() => routerRef.current.push(`/editor?id=${encodeURIComponent(jobId)}`), moveAfterMs);
    return () => clearTimeout(timer);
  }, [status, jobId]);
}

// What a screen reader is told as the job moves: the stage that runs, or
// how the job ended; a new stage, never every percent.
function announcement(job: Job | undefined, rows: QueueRow[]): string {
  if (!job) return "";
  if (job.status === "done") return "Analysis done";
  if (job.status === "failed") return "";
  if (queueStopped(job.status)) return heading(job);
  const running = rows.find((row) => row.state === "running");
  return running ? running.label : heading(job);
}

export function QueuePage({ id }: { id: string }) {
  const query = useJob(id || null);
  const job = query.data;
  useMoveWhenDone(job);
  if (id && !job && query.isError) return <NotFound />;
  const line = subLine(job);
  const rows = queueRows(job);
  const shown = percent(job);
  return (
    <main className="min-h-0 flex-1 overflow-y-auto" data-page="queue" data-status={job?.status ?? "loading"}>
      <div className="mx-auto flex max-w-[32rem] flex-col items-center gap-6 px-6 py-12">
        <Mark still={queueStopped(job?.status)} />
        <div className="flex flex-col items-center gap-1 text-center">
          <h1 className="text-[20px] font-semibold text-text">{heading(job)}</h1>
          {line.failed ? (
            <p data-subline role="alert" className="text-[14px] text-danger">
              {line.text}
            </p>
          ) : (
            <p data-subline className="text-[14px] text-text-muted">
              {line.text}
            </p>
          )}
          <p role="status" className="sr-only">
            {announcement(job, rows)}
          </p>
        </div>
        <Buttons id={id} job={job} />
        <div
          role="progressbar"
          aria-label="Progress"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(Math.min(100, Math.max(0, shown)))}
          className="h-1 w-full overflow-hidden rounded-full bg-surface-3"
        >
          <div
            data-bar
            className="h-full bg-accent transition-[width] duration-300 ease-[ease]"
            style={{ width: `${shown}%` }}
          />
        </div>
        <ul className="flex w-full flex-col gap-3">
          {rows.map((row) => (
            <Row key={row.stage} row={row} />
          ))}
        </ul>
        <p className="text-center text-[12px] text-text-sub">{footerLine(job)}</p>
      </div>
    </main>
  );
}
