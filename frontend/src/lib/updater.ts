// The window's self-update status: one client-side store, the silent timed
// checks, the check on request, and the download, installation and restart
// through the shell's updater and process operations. The status itself is
// the guard against overlapping checks and installs.
import { useEffect } from "react";
import { create } from "zustand";
import { isInShell, listen, operation } from "./bridge";

export type UpdateStatus =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "uptodate"; checkedAt: number }
  | { kind: "available"; version: string; notes: string | null; date: string | null }
  | { kind: "downloading"; version: string; done: number; total: number | null }
  | { kind: "restarting"; version: string }
  | { kind: "error"; message: string };

interface UpdaterStore {
  status: UpdateStatus;
  setStatus(status: UpdateStatus): void;
}

export const useUpdater = create<UpdaterStore>((set) => ({
  status: { kind: "idle" },
  setStatus: (status) => set({ status }),
}));

/** What the shell's check answers: the pending update it now holds. */
export interface PendingUpdate {
  rid: number;
  version: string;
  notes: string | null;
  date: string | null;
}

/** The event the shell sends while downloading, for the channel the page named. */
export const updateProgressEvent = "updater-download-progress";
type ProgressPayload =
  | { channel: string; kind: "started"; content_length?: number | null }
  | { channel: string; kind: "progress"; chunk_length?: number }
  | { channel: string; kind: "finished" };

export const firstCheckDelayMs = 30_000;
export const checkIntervalMs = 21_600_000;

let pending: PendingUpdate | null = null;
let channels = 0;

const status = () => useUpdater.getState().status;
const setStatus = (next: UpdateStatus) => useUpdater.getState().setStatus(next);

// The shell drops a handle the page no longer uses.
function replacePending(next: PendingUpdate | null): void {
  const old = pending;
  pending = next;
  if (old && old.rid !== next?.rid) operation("resources.close", { rid: old.rid }).catch(() => undefined);
}

const networkProblem = /network|fetch|dns|connect|timed? ?out|error sending request/i;

/** The sentence an "error" status shows for a failure. */
export function updateErrorText(failure: unknown): string {
  const message =
    failure instanceof Error
      ? failure.message
      : typeof failure === "object" && failure !== null && typeof (failure as { message?: unknown }).message === "string"
        ? (failure as { message: string }).message
        : String(failure);
  if (networkProblem.test(message)) return "Could not reach the update server. Check your internet connection.";
  return message.slice(0, 200);
}

export async function checkForUpdates(silent = false): Promise<void> {
  if (!isInShell()) return;
  const kind = status().kind;
  if (kind === "checking" || kind === "downloading" || kind === "restarting") return;
  setStatus({ kind: "checking" });
  try {
    const update = await operation<PendingUpdate | null>("updater.check");
    replacePending(update ?? null);
    if (!update) {
      setStatus({ kind: "uptodate", checkedAt: Date.now() });
    } else {
      setStatus({ kind: "available", version: update.version, notes: update.notes ?? null, date: update.date ?? null });
    }
  } catch (failure) {
    setStatus(silent ? { kind: "idle" } : { kind: "error", message: updateErrorText(failure) });
  }
}

export async function installUpdate(): Promise<void> {
  const current = status();
  const update = pending;
  if (current.kind !== "available" || !update) return;
  const version = current.version;
  let done = 0;
  let total: number | null = null;
  setStatus({ kind: "downloading", version, done, total });
  const channel = `update-${Date.now()}-${++channels}`;
  // Events that arrive after the operation answered are stale.
  let active = true;
  let unlisten: (() => void) | null = null;
  try {
    unlisten = await listen<ProgressPayload>(updateProgressEvent, ({ payload }) => {
      if (!active || payload.channel !== channel) return;
      if (payload.kind === "started") total = payload.content_length ?? null;
      if (payload.kind === "progress") done += payload.chunk_length ?? 0;
      setStatus({ kind: "downloading", version, done, total });
    });
    await operation("updater.download_and_install", { rid: update.rid, channel });
    active = false;
    setStatus({ kind: "restarting", version });
    await operation("process.restart");
  } catch (failure) {
    active = false;
    setStatus({ kind: "error", message: updateErrorText(failure) });
  } finally {
    unlisten?.();
  }
}

/** Mounted once by the frame: a silent check 30 s after mounting and every 6 hours. */
export function useUpdateSchedule(): void {
  useEffect(() => {
    if (!isInShell()) return;
    const first = setTimeout(() => void checkForUpdates(true), firstCheckDelayMs);
    const every = setInterval(() => void checkForUpdates(true), checkIntervalMs);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, []);
}

/** The percentage a download shows, or null while its size is unknown. */
export function downloadPercent(done: number, total: number | null): number | null {
  if (total === null || total === 0) return null;
  return Math.min(100, Math.round((done / total) * 100));
}

/** For the tests: forget the pending handle and return to idle. */
export function resetUpdaterForTests(): void {
  pending = null;
  setStatus({ kind: "idle" });
}
