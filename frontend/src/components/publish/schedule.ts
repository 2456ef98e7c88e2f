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

/** The field's text as the date-and-time field shows it: "YYYY-MM-DD HH:MM". */
export const shownPlanned = (value: string) => value.replace("T", " ");

/**
 * What the user typed, as "YYYY-MM-DDTHH:MM" when it names one real
 * local date and time ("YYYY-MM-DD HH:MM", a "T" in place of the space,
 * one-digit month, day and hour allowed); "" for anything else, so a half
 * typed time is never read as another.
 */
export function typedPlanned(text: string): string {
  const match = /^\s*(\d{4})-(\d{1,2})-(\d{1,2})[ T](\d{1,2}):(\d{2})\s*$/.exec(text);
  if (!match) return "";
  const [year, month, day, hours, minutes] = match.slice(1).map(Number);
  const date = new Date(year, month - 1, day, hours, minutes);
  const same =
    date.getFullYear() === year &&
    date.getMonth() === month - 1 &&
    date.getDate() === day &&
    date.getHours() === hours &&
    date.getMinutes() === minutes;
  return same ? localInputText(date) : "";
}

/** The days a month's calendar shows, Monday first: null for the blanks before the first day. */
export function monthDays(year: number, month: number): (number | null)[] {
  const blanks = (new Date(year, month, 1).getDay() + 6) % 7;
  const count = new Date(year, month + 1, 0).getDate();
  return [...Array<null>(blanks).fill(null), ...Array.from({ length: count }, (_, i) => i + 1)];
}

/** The planned text with its date set to that day, its time kept (09:00 when it had none). */
export function withDay(planned: string, year: number, month: number, day: number): string {
  const time = /T(\d{2}):(\d{2})$/.exec(planned);
  return localInputText(new Date(year, month, day, time ? Number(time[1]) : 9, time ? Number(time[2]) : 0));
}
