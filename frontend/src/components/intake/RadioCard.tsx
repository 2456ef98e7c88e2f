// One card of a radio group: a title over a line of text, with the accent
// border and background while chosen.
export function RadioCard(props: {
  chosen: boolean;
  onChoose: () => void;
  title: string;
  text: string;
  size: "md" | "sm";
}) {
  const md = props.size === "md";
  return (
    <button
      type="button"
      role="radio"
      aria-checked={props.chosen}
      onClick={props.onChoose}
      style={{
        textAlign: "left",
        padding: md ? 14 : "10px 12px",
        borderRadius: md ? 10 : 8,
        cursor: "pointer",
        color: "var(--text)",
        border: `1.5px solid ${props.chosen ? "var(--accent)" : md ? "var(--border-strong)" : "var(--border)"}`,
        background: props.chosen ? "var(--accent-dim)" : "var(--surface)",
      }}
    >
      <div style={{ fontSize: md ? 14 : 13, fontWeight: 600 }}>{props.title}</div>
      <div style={{ fontSize: 12, color: "var(--text-muted)", marginTop: md ? 4 : 2, lineHeight: 1.5 }}>{props.text}</div>
    </button>
  );
}
