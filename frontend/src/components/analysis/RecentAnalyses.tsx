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
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "baseline", marginBottom: 10 }}>
        <div style={{ fontSize: 14, fontWeight: 600 }}>Recent analyses</div>
        <Link href="/history" style={{ fontSize: 13, color: "var(--accent)" }}>
          View all
        </Link>
      </div>
      {jobs.isSuccess && jobs.data.length === 0 && (
        <div style={{ fontSize: 13, color: "var(--text-sub)" }}>Your analyses will show up here.</div>
      )}
      <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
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
              style={{
                display: "flex",
                alignItems: "center",
                gap: 12,
                padding: "10px 14px",
                borderRadius: 10,
                background: "var(--surface)",
                border: "1px solid var(--border)",
                cursor: "pointer",
              }}
            >
              <Icon name={jobSourceIcon(job)} size={20} />
              <div style={{ flex: 1, minWidth: 0 }}>
                <div style={{ fontSize: 14, whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" }}>
                  {jobTitle(job)}
                </div>
                <div style={{ ...monoText, fontSize: 12, color: "var(--text-sub)" }}>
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
