// A small label above a control, tied to its id, with an optional hint under it.
import type { ReactNode } from "react";

export const inputStyle = {
  width: "100%",
  boxSizing: "border-box",
  padding: "10px 12px",
  borderRadius: 8,
  border: "1px solid var(--border-strong)",
  background: "var(--surface)",
  fontSize: 14,
  fontFamily: "inherit",
  color: "var(--text)",
} as const;

export function Field({ id, label, hint, children }: { id?: string; label: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <div style={{ minWidth: 0 }}>
      <label htmlFor={id} style={{ display: "block", fontSize: 12, fontWeight: 600, color: "var(--text-muted)", marginBottom: 6 }}>
        {label}
      </label>
      {children}
      {hint && <div style={{ fontSize: 12, color: "var(--text-sub)", marginTop: 5, lineHeight: 1.5 }}>{hint}</div>}
    </div>
  );
}
