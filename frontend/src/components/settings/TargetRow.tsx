"use client";
// A row of a publishing target list.
import type { ReactNode } from "react";
import { monoText } from "@/components/frame";
import { useDisclosure } from "@/components/frame/useDisclosure";
import type { ExportTarget } from "@/lib/bindings";
import { useRemoveExportTarget } from "@/lib/mutations";
import { note, outlined, plain, row, rowTitle } from "./looks";

interface TargetRowProps {
  target: ExportTarget;
  detail: string;
  /** The remove button's text colour class. */
  removeColor: string;
  open: boolean;
  onToggle: () => void;
  children: ReactNode;
}

/** One publishing target: its name and line, "Edit" and "Remove", its editor under it while open. */
export function TargetRow({ target, detail, removeColor, open, onToggle, children }: TargetRowProps) {
  // A failed removal shows nothing: the list stays as cached.
  const remove = useRemoveExportTarget();
  const disclosure = useDisclosure(open, onToggle);
  return (
    <div data-target={target.id} className={row}>
      <div className="flex items-center gap-2">
        <div className="flex-1 min-w-0">
          <div className={rowTitle}>{target.name}</div>
          <div className={`overflow-hidden text-ellipsis ${note} ${monoText}`}>{detail}</div>
        </div>
        <button type="button" className={outlined} {...disclosure.button} onClick={onToggle}>
          Edit
        </button>
        <button type="button" className={plain(removeColor)} onClick={() => remove.mutate(target.id)}>
          Remove
        </button>
      </div>
      {open && (
        <div {...disclosure.area} className="outline-none">
          {children}
        </div>
      )}
    </div>
  );
}
