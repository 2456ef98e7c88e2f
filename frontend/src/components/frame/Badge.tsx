// A small inline label in one colour on a faint wash of the same colour.
import { monoText } from "./style";

export function Badge({ label, color = "var(--accent)" }: { label: string; color?: string }) {
  return (
    <span
      className={`inline-block text-[12px] font-medium py-0.5 px-2 rounded-sm tracking-[0.03em] ${monoText}`}
      style={{ color, background: `color-mix(in srgb, ${color} 9%, transparent)` }}
    >
      {label}
    </span>
  );
}
