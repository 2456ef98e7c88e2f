"use client";
import { EditorPage } from "@/components/editor/EditorPage";
import { JobIdPage } from "@/lib/job-id";

export default function Page() {
  return <JobIdPage render={(id) => <EditorPage id={id} />} />;
}
