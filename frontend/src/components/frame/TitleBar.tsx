"use client";
// The title strip across the top. The window keeps its system frame; this
// strip only moves it: a press on the bar, its centre block or the title
// starts a window drag, a double-click toggles maximized.
import Link from "next/link";
import { useSearchParams } from "next/navigation";
import { type MouseEvent, Suspense, useEffect, useState } from "react";
import type { JobStatus } from "@/lib/bindings";
import { isInShell, operation } from "@/lib/bridge";
import { useJob } from "@/lib/queries";
import { Icon } from "./Icon";
import { queueStopped, queueTitle, titleFor } from "./paths";

function onDragPress(event: MouseEvent) {
  const target = event.target as HTMLElement;
  if (event.button !== 0 || !target.hasAttribute("data-drag-region") || !isInShell()) return;
  const name = event.detail === 2 ? "window.drag_region_toggle_maximize" : "window.start_dragging";
  // A refused or failed window operation leaves the window where it is.
  operation(name).catch(() => undefined);
}

function Title({ text }: { text: string }) {
  return (
    <span data-drag-region="" data-title="" className="text-[14px] font-medium text-text-muted">
      {text}
    </span>
  );
}

// While the job runs, a close control (it only leaves the page) and
// "Analysing…"; once it stopped, what happened, and no close control.
function QueueTitleText({ status }: { status: JobStatus | undefined }) {
  return (
    <>
      {!queueStopped(status) && (
        <Link href="/" prefetch={false} aria-label="Cancel" className="opacity-50 hover:opacity-80 flex mr-2">
          <Icon name="close" size={12} color="var(--text-muted)" />
        </Link>
      )}
      <Title text={queueTitle(status)} />
    </>
  );
}

// The queue page's job, from the cache the page itself fills.
function QueueTitle() {
  const id = useSearchParams().get("id") ?? "";
  return <QueueTitleText status={useJob(id || null).data?.status} />;
}

export function TitleBar({ path }: { path: string }) {
  // Room for the window buttons on the left on a Mac.
  const [mac, setMac] = useState(true);
  useEffect(() => setMac(navigator.userAgent.includes("Mac")), []);
  return (
    <header
      data-drag-region=""
      onMouseDown={onDragPress}
      className={`h-11 shrink-0 flex items-center select-none bg-surface border-b border-b-border pr-4 ${mac ? "pl-[78px]" : "pl-4"}`}
    >
      <div data-drag-region="" className="flex-1 flex items-center justify-center h-full">
        {path.startsWith("/queue") ? (
          <Suspense fallback={<QueueTitleText status={undefined} />}>
            <QueueTitle />
          </Suspense>
        ) : (
          <Title text={titleFor(path)} />
        )}
      </div>
      <div className="w-16 shrink-0" />
    </header>
  );
}
