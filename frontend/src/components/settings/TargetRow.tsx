"use client";
// A row of a publishing target list.
import type { ReactNode } from "react";
import { monoText } from "@/components/frame";
import type { ExportTarget } from "@/lib/bindings";
import { useRemoveExportTarget } from "@/lib/mutations";
import { note, outlined, plain, row, rowTitle } from "./looks";

interface TargetRowProps {
  target: ExportTarget;
  detail: string;
  removeColor: string;
  open: boolean;
  onToggle: () => void;
  children: ReactNode;
}

/** One publishing target: its name and line, "Edit" and "Remove", its editor under it while open. */
export function TargetRow({ target, detail, removeColor, open, onToggle, children }: TargetRowProps) {
  // A failed removal shows nothing: the list stays as cached.
  const remove = useRemoveExportTarget();
  return (
    <div data-target={target.id} style={row}>
      <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <div style={rowTitle}>{target.name}</div>
          <div style={{ ...note, ...monoText, overflow: "hidden", textOverflow: "ellipsis" }}>{detail}</div>
        </div>
        <button type="button" style={outlined} aria-expanded={open} onClick={onToggle}>
          Edit
        </button>
        <button type="button" style={plain(removeColor)} onClick={() => remove.mutate(target.id)}>
          Remove
        </button>
      </div>
      {open && children}
    </div>
  );
}
