// The planned time of the publish panel: the text of a local date-and-time
// field ("YYYY-MM-DDTHH:MM"), its check and its conversion to Unix seconds.

const two = (n: number) => String(n).padStart(2, "0");

/** A moment as the field's text, in local time. */
export function localInputText(date: Date): string {
  const year = String(date.getFullYear()).padStart(4, "0");
  const day = `${year}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
  return `${day}T${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** The next calendar day at 09:00 local time, as the field's text. */
export function tomorrowAtNine(now: Date = new Date()): string {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 9, 0, 0, 0);
  return localInputText(next);
}

/** The field's text read as local time, in ms; NaN when it is no date. */
const plannedMs = (text: string) => (text ? new Date(text).getTime() : Number.NaN);

/** More than a minute ahead of `nowMs`. */
export function timeValid(text: string, nowMs: number = Date.now()): boolean {
  const ms = plannedMs(text);
  return Number.isFinite(ms) && ms - nowMs > 60_000;
}

/** Whole Unix seconds, rounded down. */
export const runAtSeconds = (text: string) => Math.floor(plannedMs(text) / 1000);

/** A moment in Unix seconds as the user's locale shows it: "Thu, 17 December, 09:00". */
export function runAtLabel(runAt: number, locale?: string): string {
  return new Date(runAt * 1000).toLocaleString(locale, {
    weekday: "short",
    day: "numeric",
    month: "long",
    hour: "2-digit",
    minute: "2-digit",
  });
}
