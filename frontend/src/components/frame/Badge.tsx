// A small inline label in one colour on a faint wash of the same colour.
import { monoText } from "./style";

export function Badge({ label, color = "var(--accent)" }: { label: string; color?: string }) {
  return (
    <span
      style={{
        ...monoText,
        display: "inline-block",
        fontSize: 12,
        fontWeight: 500,
        padding: "2px 8px",
        borderRadius: 4,
        letterSpacing: "0.03em",
        color,
        background: `color-mix(in srgb, ${color} 9%, transparent)`,
      }}
    >
      {label}
    </span>
  );
}
