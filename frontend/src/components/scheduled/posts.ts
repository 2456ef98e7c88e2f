// What the scheduled posts page decides about a post: its group, its badge
// against the clock, the actions it offers, and the times of the editor.
import type { ScheduledPost } from "@/lib/bindings";
import { localInputText } from "../publish/schedule";

export type PostGroupKey = "attention" | "upcoming" | "finished";

export const groupTitles: Record<PostGroupKey, string> = {
  attention: "Needs attention",
  upcoming: "Coming up",
  finished: "Finished",
};

/** Waiting to go out: the program or WordPress still has to publish it. */
export const isLive = (post: ScheduledPost) => post.status === "pending" || post.status === "scheduled";

/** Going out right now: the core refuses every change until it is over. */
const isSending = (post: ScheduledPost) => post.status === 'sending';

const isOver = (post: ScheduledPost) => post.status === "sent" || post.status === "cancelled";

/**
 * When the card says the post goes or went out, in Unix seconds: for a post
 * this program sent, the moment it went out (its last change, the
 * sending's outcome), which "Send now" or a late start puts away from the
 * planned time; else the planned time, when WordPress publishes it.
 */
export function shownTime(post: ScheduledPost): { at: number; sent: boolean } {
  if (post.mode === "local" && post.status === "sent") return { at: Math.floor(post.updated_at / 1000), sent: true };
  return { at: post.run_at, sent: false };
}

/**
 * The posts of each group in page order. The first two keep the core's
 * order; "Finished" shows the latest time first (the time each card
 * shows), whatever changed last.
 */
export function groupPosts(posts: readonly ScheduledPost[]): [PostGroupKey, ScheduledPost[]][] {
  const finished = posts.filter(isOver).sort((a, b) => shownTime(b).at - shownTime(a).at);
  return [
    ['attention', posts.filter((post) => post.status === 'failed')],
    ['upcoming', posts.filter((post) => isLive(post) || isSending(post))],
    ['finished', finished],
  ];
}

export interface StatusBadge {
  label: string;
  color: string;
}

/** The badge of a post at `nowMs`: a live post past its time is on its way. */
export function postStatusBadge(post: ScheduledPost, nowMs: number): StatusBadge {
  const passed = post.run_at * 1000 <= nowMs;
  switch (post.status) {
    case "scheduled":
      return passed ? { label: "Publishing…", color: "var(--amber)" } : { label: "Scheduled", color: "var(--accent)" };
    case "pending":
      return passed ? { label: "Sending…", color: "var(--amber)" } : { label: "Waiting", color: "var(--accent)" };
    case 'sending': return {label: 'Sending now', color: 'var(--amber)'};
    case "sent":
      return { label: "Published", color: "var(--green)" };
    case "failed":
      return { label: "Failed", color: "var(--danger)" };
    default:
      return { label: "Cancelled", color: "var(--text-sub)" };
  }
}

export interface PostActions {
  changeTime: boolean;
  /** The send button's label, or null when the program cannot send it. */
  send: "Send now" | "Try again now" | null;
  cancel: boolean;
  remove: boolean;
}

export function postActions(post: ScheduledPost): PostActions {
  const failed = post.status === "failed";
  const local = post.mode === "local";
  const sendable = local && (post.status === "pending" || failed);
  return {
    changeTime: isLive(post) || (failed && local),
    send: sendable ? (failed ? "Try again now" : "Send now") : null,
    cancel: isLive(post) || failed,
    remove: isOver(post),
  };
}

/** Only a WordPress post that the site still holds goes back to a draft there. */
export const cancelQuestion = (post: ScheduledPost) =>
  post.mode === "wordpress" && isLive(post)
    ? "Turn it back into a draft on your site?"
    : "Remove it from the schedule?";

/** Unix seconds as the local "YYYY-MM-DDTHH:MM" of a date-and-time field. */
export const toLocalInput = (unixSecs: number) => localInputText(new Date(unixSecs * 1000));

/** The field's local date and time as whole Unix seconds; null when it holds no valid time. */
export function fromLocalInput(text: string): number | null {
  const ms = text.trim() === "" ? Number.NaN : new Date(text).getTime();
  return Number.isNaN(ms) ? null : Math.floor(ms / 1000);
}

/** `run_at` in the user's locale: short weekday, day, long month, year, hour and minute. */
export const formatRunAt = (unixSecs: number) =>
  new Date(unixSecs * 1000).toLocaleString(undefined, {
    weekday: "short",
    day: "numeric",
    month: "long",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
