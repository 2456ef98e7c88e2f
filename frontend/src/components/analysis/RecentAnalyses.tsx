"use client";
// The four newest jobs under the form.
import Link from "next/link";
import { useRouter } from "next/navigation";
import { Badge } from "@/components/frame/Badge";
import { Icon } from "@/components/frame/Icon";
import { jobHref, jobSourceIcon, jobStatusBadge, jobTitle } from "@/components/frame/jobs";
import { monoText } from "@/components/frame/style";
import { formatDuration, relativeDay } from "@/components/frame/time";
import { useJobs } from "@/lib/queries";

export function RecentAnalyses() {
  const jobs = useJobs();
  const router = useRouter();
  return (
    <section data-testid="recent-analyses">
      <div className="flex justify-between items-baseline mb-2.5">
        <div className="text-[14px] font-semibold">Recent analyses</div>
        <Link href="/history" className="text-[13px] text-accent">
          View all
        </Link>
      </div>
      {jobs.isSuccess && jobs.data.length === 0 && (
        <div className="text-[13px] text-text-sub">Your analyses will show up here.</div>
      )}
      <div className="flex flex-col gap-1.5">
        {(jobs.data ?? []).slice(0, 4).map((job) => {
          const badge = jobStatusBadge(job.status);
          return (
            <div
              key={job.id}
              role="link"
              tabIndex={0}
              data-job-id={job.id}
              onClick={() => router.push(jobHref(job))}
              onKeyDown={(event) => event.key === "Enter" && router.push(jobHref(job))}
              className="flex items-center gap-3 py-2.5 px-3.5 rounded-[10px] bg-surface border border-border cursor-pointer"
            >
              <Icon name={jobSourceIcon(job)} size={20} />
              <div className="flex-1 min-w-0">
                {/* A video's title may be in any script: its own letters set its direction. */}
                <div data-job-title dir="auto" className="text-[14px] truncate">
                  {jobTitle(job)}
                </div>
                <div className={`text-[12px] text-text-sub ${monoText}`}>
                  {relativeDay(job.created_at)}
                  {job.duration_ms ? ` · ${formatDuration(job.duration_ms)}` : ""}
                </div>
              </div>
              <Badge label={badge.label} color={badge.color} />
            </div>
          );
        })}
      </div>
    </section>
  );
}
