// The three choices the page keeps in the web view's local storage. A
// storage that cannot be read or written is ignored.
import type { ContentType, HideFaces } from "@/lib/bindings";
import { isContentType, isHideFaces } from "./form";

const keys = {
  contentType: "quillory.contentType",
  firstPerson: "quillory.firstPerson",
  hideFaces: "quillory.hideFaces",
};

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A full or blocked storage keeps the choice for this visit only.
  }
}

export interface StoredChoices {
  contentType?: ContentType;
  firstPerson: boolean;
  hideFaces?: HideFaces;
}

/** The stored choices; a value outside its set is left out. */
export function readStoredChoices(): StoredChoices {
  const contentType = read(keys.contentType);
  const hideFaces = read(keys.hideFaces);
  return {
    contentType: isContentType(contentType) ? contentType : undefined,
    firstPerson: read(keys.firstPerson) === "1",
    hideFaces: isHideFaces(hideFaces) ? hideFaces : undefined,
  };
}

export const storeContentType = (value: ContentType) => write(keys.contentType, value);
export const storeFirstPerson = (on: boolean) => write(keys.firstPerson, on ? "1" : "0");
export const storeHideFaces = (value: HideFaces) => write(keys.hideFaces, value);
