// The publish panel's remembered choice of targets: an ordered list of
// target ids kept in the web view's local storage. Failures to read or write
// it are ignored; a bad stored value reads as no choice.
import type { ExportTarget } from "../../lib/bindings";

export const selectionKey = "quillory.publish.sites";

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

const browserStorage = (): Storage | null => (typeof window === "undefined" ? null : window.localStorage);

export function readSelection(storage: Storage | null = browserStorage()): string[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem(selectionKey) ?? "[]");
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

export function writeSelection(ids: readonly string[], storage: Storage | null = browserStorage()) {
  try {
    storage?.setItem(selectionKey, JSON.stringify(ids));
  } catch {
    // A full or blocked storage only loses the choice for the next time.
  }
}

/** Drops ids of targets that are gone; with none left, the first target alone. */
export function fitSelection(ids: readonly string[], targets: readonly ExportTarget[]): string[] {
  const kept = ids.filter((id) => targets.some((target) => target.id === id));
  if (kept.length === 0 && targets.length > 0) return [targets[0].id];
  return kept;
}

/** Ticking adds the id at the end, unticking removes it. */
export function toggled(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id];
}
