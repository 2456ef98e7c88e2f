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

const buttonBase = {
  fontSize: 12,
  padding: "6px 12px",
  borderRadius: 8,
  fontWeight: 500,
  flexShrink: 0,
  whiteSpace: "nowrap",
} as const;

function CardButton({ status, busy, inShell }: { status: UpdateStatus; busy: boolean; inShell: boolean }) {
  if (status.kind === "available") {
    return (
      <button
        type="button"
        disabled={busy}
        onClick={() => void installUpdate()}
        style={{ ...buttonBase, background: "var(--accent)", color: "white", border: "none", opacity: busy ? 0.6 : 1 }}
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
      style={{ ...buttonBase, color: "var(--text-muted)", background: "transparent", border: "1px solid var(--border)" }}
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
    <div data-update-card={status.kind} style={{ borderRadius: 16, border: "1px solid var(--border)", overflow: "hidden" }}>
      <div style={{ background: "var(--surface-2)", padding: 16 }}>
        <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 12 }}>
          <div>
            <div style={{ fontSize: 14, fontWeight: 600, color: "#111112" }}>Quillory {version ?? ""}</div>
            <div
              data-update-line
              style={{ fontSize: 14, color: status.kind === "error" ? "var(--danger)" : "var(--text-muted)" }}
            >
              {cardStatusLine(status)}
            </div>
          </div>
          <CardButton status={status} busy={busy} inShell={inShell} />
        </div>
        {notes && (
          <div
            data-update-notes
            style={{
              marginTop: 12,
              background: "white",
              border: "1px solid var(--border)",
              borderRadius: 8,
              padding: "8px 12px",
              fontSize: 12,
              color: "var(--text-muted)",
              ...monoText,
              whiteSpace: "pre-wrap",
            }}
          >
            {notes}
          </div>
        )}
        {status.kind === "available" && busy && (
          <div style={{ marginTop: 8, fontSize: 12, color: "var(--text-sub)" }}>
            A video is still being made. Update when it is finished.
          </div>
        )}
      </div>
    </div>
  );
}
