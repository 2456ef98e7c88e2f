// The Settings page's shared looks: its boxes, the four small button looks
// and its text lines.
import { listBox } from "../models/LocalModelsSection";

/** A box of rows on the surface colour, the 1 px gaps drawn as lines, as on the Models page. */
export const box = listBox;

export const row = "bg-surface-2 py-3 px-4";

const small = "text-[12px] font-medium py-1.5 px-3 rounded-lg cursor-pointer whitespace-nowrap shrink-0 border";

export const outlined = `${small} bg-transparent text-text-muted border-border`;
export const primary = `${small} bg-accent text-white border-transparent`;
export const tinted = `${small} bg-accent-dim text-accent border-accent`;
/** A button without a frame; `textColour` is a text colour class. */
export const plain = (textColour: string) => `${small} bg-transparent border-transparent ${textColour}`;

export const rowTitle = "text-[14px] font-medium text-text";
export const muted = "text-[14px] text-text-muted";
export const note = "text-[12px] text-text-sub";
export const danger = "text-[12px] text-danger";

/** The message of a failed request, or nothing. */
export const failure = (error: Error | null): string | undefined => error?.message || undefined;
