// One card of a radio group: a title over a line of text, with the accent
// border and background while chosen.
import type { RadioProps } from "@/components/frame/useRadioGroup";

export function RadioCard(props: {
  radio: RadioProps;
  title: string;
  text: string;
  size: "md" | "sm";
}) {
  const md = props.size === "md";
  const chosen = props.radio["aria-checked"];
  return (
    <button
      type="button"
      {...props.radio}
      className={`text-left cursor-pointer text-text ${md ? "p-3.5 rounded-[10px]" : "py-2.5 px-3 rounded-lg"} border-[1.5px] ${chosen ? "bg-accent-dim border-accent" : md ? "bg-surface border-border-strong" : "bg-surface border-border"}`}
    >
      <div className={`font-semibold ${md ? "text-[14px]" : "text-[13px]"}`}>{props.title}</div>
      <div className={`text-[12px] text-text-muted leading-[1.5] ${md ? "mt-1" : "mt-0.5"}`}>{props.text}</div>
    </button>
  );
}
