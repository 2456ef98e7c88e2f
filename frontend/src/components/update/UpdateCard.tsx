"use client";
// The update box of the Settings page: the running version, the status
// line, one button (check, or install an offered update) and the offered
// update's release notes.
import { useSyncExternalStore } from "react";
import { isInShell } from "../../lib/bridge";
import { useAppInfo } from "../../lib/queries";
import { checkForUpdates, downloadPercent, installUpdate, type UpdateStatus, useUpdater } from "../../lib/updater";
import { monoText } from "../frame/style";
import { useVideoBeingMade } from "./busy";

const checkTime = (at: number) => new Date(at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });

export function cardStatusLine(status: UpdateStatus): string {
  switch (status.kind) {
    case "idle":
      return "Quillory checks for updates by itself. You can also check now.";
    case "checking":
      return "Checking…";
    case "uptodate":
      return `You have the latest version (checked ${checkTime(status.checkedAt)}).`;
    case "available":
      return `Version ${status.version} is available.`;
    case "downloading": {
      const percent = downloadPercent(status.done, status.total);
      return `Downloading version ${status.version}${percent === null ? "…" : `… ${percent}%`}`;
    }
    case "restarting":
      return "Installing. Quillory restarts in a moment…";
    case "error":
      return status.message;
  }
}

// The exported page was rendered without a bridge: hydrate as "outside",
// then read the window.
const noChange = () => () => undefined;
const useInShell = () => useSyncExternalStore(noChange, isInShell, () => false);

const buttonBase = "text-[12px] py-1.5 px-3 rounded-lg font-medium shrink-0 whitespace-nowrap";

function CardButton({ status, busy, inShell }: { status: UpdateStatus; busy: boolean; inShell: boolean }) {
  if (status.kind === "available") {
    return (
      <button
        type="button"
        disabled={busy}
        onClick={() => void installUpdate()}
        className={`bg-accent text-white border-none ${buttonBase} ${busy ? "opacity-60" : "opacity-100"}`}
      >
        Update and restart
      </button>
    );
  }
  const working = status.kind === "checking" || status.kind === "downloading" || status.kind === "restarting";
  return (
    <button
      type="button"
      disabled={working || !inShell}
      onClick={() => void checkForUpdates(false)}
      className={`text-text-muted bg-transparent border border-border ${buttonBase}`}
    >
      {status.kind === "checking" ? "Checking…" : "Check for updates"}
    </button>
  );
}

export function UpdateCard() {
  return (
    <UpdateCardView
      status={useUpdater((s) => s.status)}
      busy={useVideoBeingMade()}
      version={useAppInfo().data?.version}
      inShell={useInShell()}
    />
  );
}

export function UpdateCardView({
  status,
  busy,
  version,
  inShell,
}: {
  status: UpdateStatus;
  busy: boolean;
  version?: string;
  inShell: boolean;
}) {
  const notes = status.kind === "available" && status.notes ? status.notes : null;
  return (
    <div data-update-card={status.kind} className="rounded-2xl border border-border overflow-hidden">
      <div className="bg-surface-2 p-4">
        <div className="flex items-center justify-between gap-3">
          <div>
            <div className="text-[14px] font-semibold text-text">Quillory {version ?? ""}</div>
            <div
              data-update-line
              className={`text-[14px] ${status.kind === "error" ? "text-danger" : "text-text-muted"}`}
            >
              {cardStatusLine(status)}
            </div>
          </div>
          <CardButton status={status} busy={busy} inShell={inShell} />
        </div>
        {notes && (
          <div
            data-update-notes
            className={`mt-3 bg-white border border-border rounded-lg py-2 px-3 text-[12px] text-text-muted whitespace-pre-wrap ${monoText}`}
          >
            {notes}
          </div>
        )}
        {status.kind === "available" && busy && (
          <div className="mt-2 text-[12px] text-text-sub">A video is still being made. Update when it is finished.</div>
        )}
      </div>
    </div>
  );
}
