// The wizard's shared column, heading and caption styles.
import type { CSSProperties } from "react";
import { sectionCaption } from "@/components/frame";

export const column: CSSProperties = { maxWidth: "42rem", margin: "0 auto", padding: 32, overflowY: "auto" };
export const heading: CSSProperties = { fontSize: 20, fontWeight: 600, color: "#111112", margin: 0 };
export const intro: CSSProperties = { fontSize: 14, color: "var(--text-muted)", margin: "8px 0 24px" };
export const caption: CSSProperties = { ...sectionCaption, margin: "32px 0 12px" };

export const choiceStyle = (chosen: boolean, padding: number): CSSProperties => ({
  textAlign: "left",
  padding,
  borderRadius: 16,
  cursor: "pointer",
  background: chosen ? "var(--accent-dim)" : "var(--surface-2)",
  border: `1px solid ${chosen ? "var(--accent)" : "var(--border)"}`,
});
