// The editor page's timed states and what its copy and export actions do,
// apart from React: a state that falls back after a while, the copy action
// and one export run.
import { CommandError } from "../../lib/result";
import { getArticleHtml } from "../../lib/direct";
import { copyHtml, copyText } from "./copy";
import { articleMarkdown, type DocNode } from "./document";

/**
 * A value that returns to `idle` a given time after it was set. Setting it
 * again, or ending it, cancels the pending return.
 */
export function timedValue<T>(idle: T, show: (value: T) => void) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  return {
    set(value: T, forMs?: number) {
      cancel();
      show(value);
      if (forMs !== undefined) timer = setTimeout(() => ((timer = undefined), show(idle)), forMs);
    },
    end: cancel,
  };
}

export type CopyKind = "md" | "html" | "html-images";
export type CopyResult = "none" | "md" | "html" | "failed";

export const copiedFor = 1_500;
export const copyFailedFor = 2_500;

/** Copies the article in the given form; resolves to the copy result to show, never fails. */
export async function copyArticle(doc: DocNode, jobId: string, kind: CopyKind): Promise<CopyResult> {
  try {
    if (kind === "md") await copyText(articleMarkdown(doc));
    else await copyHtml(await getArticleHtml(jobId, kind === "html-images"));
    return kind === "md" ? "md" : "html";
  } catch {
    return "failed";
  }
}

export type ExportState =
  | { kind: "idle" }
  | { kind: "saving" }
  | { kind: "saved"; path: string; warnings: string[] }
  | { kind: "error"; text: string };

/** What an export command answers: the saved path (with the PDF export's warnings), or null. */
export type ExportAnswer = string | { path: string; warnings: string[] } | null;

/**
 * One export run: a path saves (with any warnings to show beside it), a
 * closed dialog (null) goes idle, a failure shows its text.
 */
export async function runExport(run: () => Promise<ExportAnswer>, fallback: string): Promise<ExportState> {
  try {
    const answer = await run();
    if (answer === null) return { kind: "idle" };
    return typeof answer === "string"
      ? { kind: "saved", path: answer, warnings: [] }
      : { kind: "saved", path: answer.path, warnings: answer.warnings };
  } catch (error) {
    const text = error instanceof CommandError || error instanceof Error ? error.message : "";
    return { kind: "error", text: text || fallback };
  }
}
