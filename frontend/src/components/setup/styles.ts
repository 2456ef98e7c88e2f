// The wizard's shared column, heading and caption classes.
import { sectionCaption } from "@/components/frame";

export const column = "max-w-2xl mx-auto p-8 overflow-y-auto";
export const heading = "text-[20px] font-semibold text-text";
export const intro = "text-[14px] text-text-muted mt-2 mb-6";
export const caption = `${sectionCaption} mt-8 mb-3`;

/** A choice card; `roomy` for the larger cards with more padding. */
export const choiceCard = (chosen: boolean, roomy: boolean) =>
  `text-left rounded-2xl cursor-pointer border ${roomy ? "p-4" : "p-3"} ${chosen ? "bg-accent-dim border-accent" : "bg-surface-2 border-border"}`;
