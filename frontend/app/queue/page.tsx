"use client";
import { QueuePage } from "@/components/queue/QueuePage";
import { JobIdPage } from "@/lib/job-id";

export default function Page() {
  return <JobIdPage render={(id) => <QueuePage id={id} />} />;
}
