// What one target's row says after a send: the message and link built from
// the command's answer, and the send button's label.
import type { PublishResult, ScheduledPost, SendResult } from "../../lib/bindings";
import { CommandError } from "../../lib/result";
import { counted } from "../frame/plural";
import { runAtLabel } from "./schedule";

export type Mode = "draft" | "publish" | "schedule";

export interface RowResult {
  state: "sending" | "ok" | "error";
  message: string;
  link?: string | null;
}

export const sending: RowResult = { state: "sending", message: "Sending…" };

export function websiteResult(sent: SendResult): RowResult {
  const prefix = sent.ok ? `Sent (${sent.status_code}). ` : "";
  const images = sent.images_sent > 0 ? ` ${counted(sent.images_sent, "image")}.` : "";
  return { state: sent.ok ? "ok" : "error", message: `${prefix}${sent.message}${images}`, link: sent.link };
}

export function wordpressResult(post: PublishResult): RowResult {
  const published = post.status === "publish";
  const what = published ? "Published" : "Saved as a draft";
  return {
    state: "ok",
    message: [`${what} with ${counted(post.images_uploaded, "image")}.`, ...post.warnings].join(" "),
    link: published ? post.link : post.edit_link,
  };
}

export function scheduledResult(post: ScheduledPost, locale?: string): RowResult {
  // WordPress may publish at once a post whose time is too close to its clock; the core says so.
  if (post.status === 'sent')
    return {state: 'ok', message: post.message ?? 'Published.', link: post.link};
  const when = runAtLabel(post.run_at, locale);
  const message =
    post.mode === "wordpress"
      ? `Scheduled. WordPress publishes it on ${when}, even if this computer is off.`
      : `Scheduled. Quillory sends it on ${when}. Keep Quillory open until then.`;
  return { state: "ok", message, link: post.link };
}

export function failedResult(error: unknown): RowResult {
  const message = error instanceof CommandError || error instanceof Error ? error.message : "";
  return { state: "error", message: message || "Something went wrong." };
}

const verbs: Record<Mode, string> = { publish: "Publish to", schedule: "Schedule for", draft: "Send draft to" };

export function sendLabel(mode: Mode, count: number, busy: boolean): string {
  if (busy) return "Sending…";
  if (count === 0) return "Choose a website";
  return `${verbs[mode]} ${count} ${count === 1 ? "site" : "sites"}`;
}
