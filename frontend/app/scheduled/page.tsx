"use client";
import { ScheduledPage } from "@/components/scheduled/ScheduledPage";

export default function Page() {
  return <ScheduledPage />;
}
