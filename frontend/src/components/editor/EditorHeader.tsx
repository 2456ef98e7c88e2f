"use client";
// The editor's header row (source, metadata, the way-out buttons) and the
// export status lines beneath it.
import { Announce, Badge, counted, formatDuration, Icon, monoText } from "@/components/frame";
import type { useDisclosure } from "@/components/frame/useDisclosure";
import type { SourceKind } from "@/lib/bindings";
import type { CopyResult, ExportState } from "./actions";
import type { OpenPanel } from "./panels";

const sourceLabels: Record<SourceKind, string> = {
  youtube: "YouTube",
  vimeo: "Vimeo",
  loom: "Loom",
  file: "Video file",
  direct: "Video link",
};

export function metaLine(durationMs: number | null | undefined, words: number, frames: number): string {
  const minutes = durationMs ? `${formatDuration(durationMs)} · ` : "";
  return `${minutes}${counted(words, "word")} · ${counted(frames, "frame")}`;
}

// A label never breaks: a button is one line, and in a narrow window (down
// to 1024 px) the row drops the copy and download icons and some padding so
// that every button stays on one row.
const button =
  "flex items-center gap-1.5 whitespace-nowrap rounded-lg px-2.5 min-[1200px]:px-3 py-1.5 text-[13px] font-medium disabled:opacity-60";

function WideIcon({ name }: { name: "copy" | "download" }) {
  return (
    <span className="hidden min-[1200px]:flex">
      <Icon name={name} size={14} />
    </span>
  );
}
const neutral = "bg-surface-3 text-text-muted border border-transparent";
const active = "bg-accent-dim text-accent border border-accent";

const exportLabel = (state: ExportState, idle: string) =>
  state.kind === "saving" ? "Saving…" : state.kind === "saved" ? "Saved" : idle;

function copyLabel(result: CopyResult, mine: CopyResult, idle: string) {
  if (result === "failed") return "Copy failed";
  return result === mine ? "Copied" : idle;
}

interface HeaderProps {
  sourceKind: SourceKind | null | undefined;
  durationMs: number | null | undefined;
  words: number;
  frames: number;
  copyResult: CopyResult;
  pdf: ExportState;
  images: ExportState;
  panel: OpenPanel;
  /** The panel toggles' sides of their disclosures. */
  disclosures: Record<"publish" | "social", ReturnType<typeof useDisclosure<HTMLElement>>["button"]>;
  // The HTML copy is for pasting, so it carries its pictures inside.
  onCopy: (kind: "md" | "html-images") => void;
  onPdf: () => void;
  onImages: () => void;
  onPanel: (panel: "publish" | "social") => void;
}

export function EditorHeader(props: HeaderProps) {
  const { sourceKind, copyResult, pdf, images, frames } = props;
  return (
    <div className="flex flex-wrap items-center justify-between gap-3">
      <div className="flex items-center gap-3">
        {sourceKind && <Badge label={sourceLabels[sourceKind] ?? sourceKind} />}
        <span data-meta className={`text-[12px] text-text-sub ${monoText}`}>
          {metaLine(props.durationMs, props.words, frames)}
        </span>
      </div>
      <div data-header-actions className="flex flex-wrap items-center gap-1.5 min-[1200px]:gap-2">
        <Announce text={copyResult === "failed" ? "Copy failed" : copyResult === "none" ? "" : "Copied"} />
        <button type="button" className={`${button} ${neutral}`} onClick={() => props.onCopy("md")}>
          <WideIcon name="copy" />
          {copyLabel(copyResult, "md", "Markdown")}
        </button>
        <button type="button" className={`${button} ${neutral}`} onClick={() => props.onCopy("html-images")}>
          <WideIcon name="copy" />
          {copyLabel(copyResult, "html", "HTML")}
        </button>
        <button type="button" className={`${button} ${neutral}`} disabled={pdf.kind === "saving"} onClick={props.onPdf}>
          <WideIcon name="download" />
          {exportLabel(pdf, "PDF")}
        </button>
        {frames > 0 && (
          <button
            type="button"
            className={`${button} ${neutral}`}
            disabled={images.kind === "saving"}
            onClick={props.onImages}
          >
            <WideIcon name="download" />
            {exportLabel(images, `Images (${frames})`)}
          </button>
        )}
        <button
          type="button"
          className={`${button} ${props.panel === "social" ? active : neutral}`}
          {...props.disclosures.social}
          onClick={() => props.onPanel("social")}
        >
          Social posts
        </button>
        <button
          type="button"
          className={`bg-accent text-white border border-transparent ${button}`}
          {...props.disclosures.publish}
          onClick={() => props.onPanel("publish")}
        >
          <Icon name="download" size={14} color="#fff" />
          Publish
        </button>
      </div>
    </div>
  );
}

// The saved lines are read politely as they appear, the failures at once.
export function ExportLines({ pdf, images, frames }: { pdf: ExportState; images: ExportState; frames: number }) {
  const path = "font-mono break-all";
  return (
    <div className="flex flex-col gap-1 text-[13px]" data-export-lines>
      <div role="status" className="flex flex-col gap-1">
        <SavedLines pdf={pdf} images={images} frames={frames} path={path} />
      </div>
      <div role="alert" className="flex flex-col gap-1">
        {images.kind === "error" && <p className="text-danger">{images.text}</p>}
        {pdf.kind === "error" && <p className="text-danger">{pdf.text}</p>}
      </div>
    </div>
  );
}

function SavedLines({ pdf, images, frames, path }: { pdf: ExportState; images: ExportState; frames: number; path: string }) {
  return (
    <>
      {pdf.kind === "saved" && (
        <p className="text-green">
          PDF saved to <span className={path}>{pdf.path}</span>
        </p>
      )}
      {pdf.kind === "saved" &&
        pdf.warnings.map((warning) => (
          <p key={warning} className="text-amber" data-export-warning>
            {warning}
          </p>
        ))}
      {images.kind === "saved" && (
        <p className="text-green">
          {counted(frames, "image")} saved to <span className={path}>{images.path}</span>
        </p>
      )}
    </>
  );
}
