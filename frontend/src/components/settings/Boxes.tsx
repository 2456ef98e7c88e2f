// The small pieces every box of the Settings page draws with.
import type { CSSProperties, ReactNode } from "react";
import { box, danger, muted, note, outlined, plain, primary, row, tinted } from "./looks";

/** A box standing for a list that is loading or could not be read. */
export function BoxStatus({ text, failed = false }: { text: string; failed?: boolean }) {
  return (
    <div style={box}>
      <div data-status={failed ? "danger" : "loading"} role={failed ? "alert" : undefined} style={{ ...row, ...(failed ? danger : muted) }}>
        {text}
      </div>
    </div>
  );
}

export function ErrorLine({ text, style }: { text: string | undefined; style?: CSSProperties }) {
  if (!text) return null;
  return (
    <p data-error role="alert" style={{ ...danger, margin: 0, ...style }}>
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
  return (
    <div data-row="add" style={row}>
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <div style={muted}>{props.title}</div>
          {props.detail && <div style={note}>{props.detail}</div>}
        </div>
        <button type="button" style={tinted} aria-expanded={props.open} onClick={props.onToggle}>
          {props.button}
        </button>
      </div>
      {props.open && props.children}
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
    <div style={{ display: "flex", alignItems: "center", gap: 8, flexWrap: "wrap" }}>
      {test && (
        <button type="button" style={outlined} disabled={test.pending} onClick={test.onClick}>
          {test.pending ? test.pendingLabel : test.label}
        </button>
      )}
      <button type="button" style={primary} disabled={saving} onClick={onSave}>
        {saving ? "Saving…" : saveLabel}
      </button>
      <button type="button" style={plain("var(--text-muted)")} onClick={onCancel}>
        Cancel
      </button>
      {children}
    </div>
  );
}
