"use client";
import { JobIdPage } from "@/lib/job-id";

export default function EditorPage() {
  return <JobIdPage render={(id) => <main className="qy-page" data-page="editor" data-job-id={id} />} />;
}
