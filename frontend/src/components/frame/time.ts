// Dates and durations as the job lists show them.

const dayMs = 86_400_000;

// Local midnight as a day number that ignores summer-time shifts: the
// calendar date is read in local time and counted in UTC.
function localDay(time: Date): number {
  return Math.floor(Date.UTC(time.getFullYear(), time.getMonth(), time.getDate()) / dayMs);
}

/** "Today", "Yesterday", a short weekday within the week, else day and short month. */
export function relativeDay(unixMs: number, now: Date = new Date()): string {
  const then = new Date(unixMs);
  const days = localDay(now) - localDay(then);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days < 7) return then.toLocaleDateString(undefined, { weekday: "short" });
  return then.toLocaleDateString(undefined, { day: "numeric", month: "short" });
}

/** "1h 5 min", "12 min", at least "1 min"; empty when there is no duration. */
export function formatDuration(ms: number | null | undefined): string {
  if (!ms) return "";
  const minutes = Math.round(ms / 60_000);
  if (minutes >= 60) return `${Math.floor(minutes / 60)}h ${minutes % 60} min`;
  return `${Math.max(minutes, 1)} min`;
}
