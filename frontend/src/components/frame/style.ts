// The font of small meta lines: versions, dates, durations, badge labels,
// section captions.
import type { CSSProperties } from "react";

export const monoText: CSSProperties = { fontFamily: "var(--font-dm-mono), monospace" };
