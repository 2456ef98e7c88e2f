"use client";
import { JobIdPage } from "@/lib/job-id";

export default function QueuePage() {
  return <JobIdPage render={(id) => <main className="qy-page" data-page="queue" data-job-id={id} />} />;
}
