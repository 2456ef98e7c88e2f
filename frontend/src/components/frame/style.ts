// The font of small meta lines: versions, dates, durations, badge labels,
// section captions.
import type { CSSProperties } from "react";

// No ligatures: "ffmpeg" must not read as "ﬀmpeg" in a version line.
export const monoText: CSSProperties = { fontFamily: "var(--font-dm-mono), monospace", fontVariantLigatures: "none" };

// The small upper-case caption above a sidebar block or a page's section;
// each place adds its own spacing.
export const sectionCaption: CSSProperties = {
  ...monoText,
  fontSize: 12,
  textTransform: "uppercase",
  letterSpacing: "0.1em",
  color: "var(--text-sub)",
};
