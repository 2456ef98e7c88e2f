// The small pieces every box of the Settings page draws with.
import type { ReactNode } from "react";
import { useDisclosure } from "@/components/frame/useDisclosure";
import { box, danger, muted, note, outlined, plain, primary, row, tinted } from "./looks";

/** A box standing for a list that is loading or could not be read. */
export function BoxStatus({ text, failed = false }: { text: string; failed?: boolean }) {
  return (
    <div className={box}>
      <div
        data-status={failed ? "danger" : "loading"}
        role={failed ? "alert" : undefined}
        className={`${row} ${failed ? danger : muted}`}
      >
        {text}
      </div>
    </div>
  );
}

export function ErrorLine({ text, className = "" }: { text: string | undefined; className?: string }) {
  if (!text) return null;
  return (
    <p data-error role="alert" className={`${danger} ${className}`}>
      {text}
    </p>
  );
}

/** The last row of a list: what adding does, and the button opening the new editor. */
export function AddRow(props: {
  title: string;
  detail?: string;
  button: string;
  open: boolean;
  onToggle: () => void;
  children?: ReactNode;
}) {
  const disclosure = useDisclosure(props.open, props.onToggle);
  return (
    <div data-row="add" className={row}>
      <div className="flex items-center gap-3">
        <div className="flex-1 min-w-0">
          <div className={muted}>{props.title}</div>
          {props.detail && <div className={note}>{props.detail}</div>}
        </div>
        <button type="button" className={tinted} {...disclosure.button} onClick={props.onToggle}>
          {props.button}
        </button>
      </div>
      {props.open && (
        <div {...disclosure.area} className="outline-none">
          {props.children}
        </div>
      )}
    </div>
  );
}

interface EditorButtonsProps {
  test?: { label: string; pendingLabel: string; pending: boolean; onClick: () => void };
  saveLabel?: string;
  saving: boolean;
  onSave: () => void;
  onCancel: () => void;
  children?: ReactNode;
}

/** An editor's buttons: an optional test (outlined), save (primary) and cancel, then what follows them. */
export function EditorButtons({ test, saveLabel = "Save", saving, onSave, onCancel, children }: EditorButtonsProps) {
  return (
    <div className="flex items-center gap-2 flex-wrap">
      {test && (
        <button type="button" className={outlined} disabled={test.pending} onClick={test.onClick}>
          {test.pending ? test.pendingLabel : test.label}
        </button>
      )}
      <button type="button" className={primary} disabled={saving} onClick={onSave}>
        {saving ? "Saving…" : saveLabel}
      </button>
      <button type="button" className={plain("text-text-muted")} onClick={onCancel}>
        Cancel
      </button>
      {children}
    </div>
  );
}
