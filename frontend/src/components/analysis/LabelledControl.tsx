// A small label above a control, tied to its id, with an optional hint under it.
import type { ReactNode } from "react";

export function LabelledControl({
  id,
  label,
  hint,
  children,
}: {
  id?: string;
  label: string;
  hint?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="min-w-0">
      <label htmlFor={id} className="block text-[12px] font-semibold text-text-muted mb-1.5">
        {label}
      </label>
      {children}
      {hint && <div className="text-[12px] text-text-sub mt-[5px] leading-[1.5]">{hint}</div>}
    </div>
  );
}
