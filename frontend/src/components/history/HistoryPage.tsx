"use client";
// Every job the program has run, newest first, one card each; the only
// place where jobs are deleted. One card at a time asks to confirm.
import Link from "next/link";
import { useState } from "react";
import {
  Badge,
  formatDuration,
  Icon,
  jobHref,
  jobSourceIcon,
  jobStatusBadge,
  jobTitle,
  monoText,
  relativeDay,
} from "@/components/frame";
import type { Job } from "@/lib/bindings";
import { useDeleteJob } from "@/lib/mutations";
import { useJobs } from "@/lib/queries";

const smallButton = "rounded-lg px-2 py-1 text-[12px]";

function metaLine(job: Job): string {
  const duration = formatDuration(job.duration_ms);
  return duration ? `${relativeDay(job.created_at)} · ${duration}` : relativeDay(job.created_at);
}

interface CardProps {
  job: Job;
  confirming: boolean;
  refusal: string | undefined;
  onAsk: () => void;
  onCancel: () => void;
  onDelete: () => void;
}

function Card({ job, confirming, refusal, onAsk, onCancel, onDelete }: CardProps) {
  const badge = jobStatusBadge(job.status);
  return (
    <li
      data-job-id={job.id}
      className="group flex flex-col gap-2 rounded-xl p-[14px] bg-surface-2 border border-border"
    >
      <div className="flex items-center gap-3">
        <Link href={jobHref(job)} className="flex min-w-0 flex-1 items-center gap-3">
          <Icon name={jobSourceIcon(job)} size={20} />
          <span className="flex min-w-0 flex-col">
            {/* A video's title may be in any script: its own letters set its direction. */}
            <span data-job-title dir="auto" className="truncate text-[14px] font-medium text-text">
              {jobTitle(job)}
            </span>
            <span className={`mt-0.5 text-[12px] text-text-sub ${monoText}`}>{metaLine(job)}</span>
          </span>
        </Link>
        <Badge label={badge.label} color={badge.color} />
        {confirming ? (
          <span className="flex gap-1">
            <button type="button" className={`${smallButton} font-medium bg-accent text-white`} onClick={onDelete}>
              Delete
            </button>
            <button type="button" className={`text-text-muted ${smallButton}`} onClick={onCancel}>
              Cancel
            </button>
          </span>
        ) : (
          <button
            type="button"
            aria-label="Delete"
            className={
              "rounded-lg p-1 opacity-0 transition-opacity hover:bg-black/5 " +
              "focus-visible:opacity-100 group-hover:opacity-100"
            }
            onClick={onAsk}
          >
            <Icon name="trash" size={14} color="var(--text-muted)" />
          </button>
        )}
      </div>
      {refusal && (
        <p role="alert" className="text-[12px] text-danger">
          {refusal}
        </p>
      )}
    </li>
  );
}

export function HistoryPage() {
  const jobs = useJobs();
  const remove = useDeleteJob();
  const [confirming, setConfirming] = useState<string | null>(null);
  // The core refuses to delete a running job; its sentence stays on that card until the next try.
  const [refusals, setRefusals] = useState<Record<string, string>>({});
  const setRefusal = (id: string, text: string | undefined) =>
    setRefusals(({ [id]: _, ...rest }) => (text === undefined ? rest : { ...rest, [id]: text }));

  const confirmDelete = (id: string) => {
    setConfirming(null);
    setRefusal(id, undefined);
    remove
      .mutateAsync(id)
      .catch((error: unknown) => setRefusal(id, error instanceof Error ? error.message : undefined));
  };

  return (
    <main className="min-h-0 flex-1 overflow-y-auto" data-page="history">
      <div className="mx-auto max-w-[42rem] p-8">
        <h1 className="mb-6 text-[20px] font-semibold text-text">History</h1>
        {jobs.isPending && !jobs.isError && <p className="text-[14px] text-text-muted">Loading…</p>}
        {jobs.data?.length === 0 && (
          <p className="text-[14px] text-text-muted">
            Nothing here yet.{" "}
            <Link href="/" className="underline text-accent">
              Analyse your first video
            </Link>
            .
          </p>
        )}
        {jobs.data && jobs.data.length > 0 && (
          <ul className="flex flex-col gap-2">
            {jobs.data.map((job) => (
              <Card
                key={job.id}
                job={job}
                confirming={confirming === job.id}
                refusal={refusals[job.id]}
                onAsk={() => setConfirming(job.id)}
                onCancel={() => setConfirming(null)}
                onDelete={() => confirmDelete(job.id)}
              />
            ))}
          </ul>
        )}
      </div>
    </main>
  );
}
