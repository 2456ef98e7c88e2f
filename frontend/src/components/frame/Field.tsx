// The frame of a text box: its line, corners, padding, fill and type size.
// The "form" look is the start page's form, "compact" the small editors of
// the Settings and AI Models pages; `textSize` gives a compact box larger
// type. The box fills its place unless `width` says otherwise; `className`
// adds the rest of its layout. `as="textarea"` draws a text area.
import type { InputHTMLAttributes, Ref, TextareaHTMLAttributes } from "react";

const looks = {
  form: "py-2.5 px-3 rounded-lg border border-border-strong bg-surface text-text",
  compact: "py-1.5 px-2.5 rounded-lg border border-border-strong bg-surface",
} as const;

const textSizes = { 12: "text-[12px]", 14: "text-[14px]" } as const;

interface Frame {
  look?: keyof typeof looks;
  /** In pixels: 14 in the form look, 12 in the compact one unless given. */
  textSize?: keyof typeof textSizes;
  /** A width class; the box's whole row when absent. */
  width?: string;
  className?: string;
}

type Control = "input" | "textarea";
type FieldProps<T extends Control> = Frame & { as?: T } & (T extends "textarea"
    ? TextareaHTMLAttributes<HTMLTextAreaElement>
    : InputHTMLAttributes<HTMLInputElement> & { ref?: Ref<HTMLInputElement> });

export function Field<T extends Control = "input">(props: FieldProps<T>) {
  const { look = "form", textSize = look === "form" ? 14 : 12, width = "w-full", className = "", ...control } = props;
  const frame = `min-w-0 ${looks[look]} ${textSizes[textSize]} ${width} ${className}`;
  const { as, ...attributes } = control as FieldProps<Control>;
  if (as === "textarea") {
    return <textarea {...(attributes as TextareaHTMLAttributes<HTMLTextAreaElement>)} className={frame} />;
  }
  return <input {...(attributes as InputHTMLAttributes<HTMLInputElement>)} className={frame} />;
}
