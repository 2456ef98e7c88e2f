"use client";
// The subject of the queue and editor pages comes from "?id=", which exists
// only in the browser: the export pre-renders just the frame around it.
import { useSearchParams } from "next/navigation";
import { type ReactNode, Suspense } from "react";

function WithId({ render }: { render: (id: string) => ReactNode }) {
  const id = useSearchParams().get("id") ?? "";
  return <>{render(id)}</>;
}

export function JobIdPage({ render }: { render: (id: string) => ReactNode }) {
  return (
    <Suspense fallback={null}>
      <WithId render={render} />
    </Suspense>
  );
}
