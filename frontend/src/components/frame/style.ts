// The font of small meta lines: versions, dates, durations, badge labels,
// section captions.

// No ligatures: "ffmpeg" must not read as "ﬀmpeg" in a version line.
export const monoText = "font-mono";

// The small upper-case caption above a sidebar block or a page's section;
// each place adds its own spacing.
export const sectionCaption = "font-mono text-[12px] uppercase tracking-widest text-text-sub";
