"use client";
// The strip under the title bar while an update is on its way: offered,
// downloading or installing. Every other status draws nothing.
import { downloadPercent, installUpdate, type UpdateStatus, useUpdater } from "../../lib/updater";
import { useVideoBeingMade } from "./busy";

export function bannerText(status: UpdateStatus, busy: boolean): string | null {
  switch (status.kind) {
    case "available":
      return `Quillory ${status.version} is ready to install.${busy ? " A video is still being made: wait for it to finish first." : ""}`;
    case "downloading": {
      const percent = downloadPercent(status.done, status.total);
      return `Downloading Quillory ${status.version}${percent === null ? "…" : `… ${percent}%`}`;
    }
    case "restarting":
      return `Installing Quillory ${status.version}. Quillory restarts in a moment…`;
    default:
      return null;
  }
}

export function UpdateBanner() {
  return <UpdateBannerView status={useUpdater((s) => s.status)} busy={useVideoBeingMade()} />;
}

export function UpdateBannerView({ status, busy }: { status: UpdateStatus; busy: boolean }) {
  const text = bannerText(status, busy);
  if (text === null) return null;
  return (
    <div
      role="status"
      data-update-banner={status.kind}
      style={{
        flexShrink: 0,
        display: "flex",
        alignItems: "center",
        justifyContent: "space-between",
        gap: 12,
        padding: "8px 16px",
        fontSize: 12,
        background: "var(--accent-dim)",
        color: "var(--accent)",
        borderBottom: "1px solid var(--accent)",
      }}
    >
      <span>{text}</span>
      {status.kind === "available" && (
        <button
          type="button"
          disabled={busy}
          onClick={() => void installUpdate()}
          style={{
            padding: "4px 12px",
            borderRadius: 8,
            fontWeight: 500,
            background: "var(--accent)",
            color: "white",
            border: "none",
            opacity: busy ? 0.6 : 1,
            cursor: busy ? "default" : "pointer",
          }}
        >
          Update and restart
        </button>
      )}
    </div>
  );
}
