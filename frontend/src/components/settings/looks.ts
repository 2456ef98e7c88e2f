// The Settings page's shared looks: its boxes, the four small button looks
// and the inputs of its editors.
import type { CSSProperties } from "react";
import { listBox } from "../models/LocalModelsSection";

/** A box of rows on the surface colour, the 1 px gaps drawn as lines, as on the Models page. */
export const box: CSSProperties = listBox;

export const row: CSSProperties = { background: "var(--surface-2)", padding: "12px 16px" };

const small: CSSProperties = {
  fontSize: 12,
  fontWeight: 500,
  padding: "6px 12px",
  borderRadius: 8,
  cursor: "pointer",
  whiteSpace: "nowrap",
  flexShrink: 0,
};

export const outlined: CSSProperties = {
  ...small,
  background: "transparent",
  color: "var(--text-muted)",
  border: "1px solid var(--border)",
};
export const primary: CSSProperties = { ...small, background: "var(--accent)", color: "#fff", border: "1px solid transparent" };
export const tinted: CSSProperties = {
  ...small,
  background: "var(--accent-dim)",
  color: "var(--accent)",
  border: "1px solid var(--accent)",
};
export const plain = (color: string): CSSProperties => ({
  ...small,
  background: "transparent",
  border: "1px solid transparent",
  color,
});

export const input: CSSProperties = {
  fontSize: 12,
  fontFamily: "inherit",
  background: "#fff",
  border: "1px solid var(--border-strong)",
  borderRadius: 8,
  padding: "6px 10px",
  width: "100%",
  minWidth: 0,
};

export const rowTitle: CSSProperties = { fontSize: 14, fontWeight: 500, color: "var(--text)" };
export const muted: CSSProperties = { fontSize: 14, color: "var(--text-muted)" };
export const note: CSSProperties = { fontSize: 12, color: "var(--text-sub)" };
export const danger: CSSProperties = { fontSize: 12, color: "var(--danger)" };

/** The message of a failed request, or nothing. */
export const failure = (error: Error | null): string | undefined => error?.message || undefined;
