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
      className="shrink-0 flex items-center justify-between gap-3 py-2 px-4 text-[12px] bg-accent-dim text-accent border-b border-b-accent"
    >
      <span>{text}</span>
      {status.kind === "available" && (
        <button
          type="button"
          disabled={busy}
          onClick={() => void installUpdate()}
          className={`py-1 px-3 rounded-lg font-medium bg-accent text-white border-none ${busy ? "opacity-60 cursor-default" : "opacity-100 cursor-pointer"}`}
        >
          Update and restart
        </button>
      )}
    </div>
  );
}
