import { describe, expect, it } from "vitest";
import { formatDuration, relativeDay } from "./time";

const minute = 60_000;
const local = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min);
const weekday = (d: Date) => d.toLocaleDateString(undefined, { weekday: "short" });
const dayMonth = (d: Date) => d.toLocaleDateString(undefined, { day: "numeric", month: "short" });

describe("formatDuration", () => {
  it.each([
    [59.6 * minute, "1h 0 min"],
    [65 * minute, "1h 5 min"],
    [120 * minute, "2h 0 min"],
    [20_000, "1 min"],
    [12.4 * minute, "12 min"],
    [0, ""],
    [null, ""],
  ])("%s ms reads %j", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe("relativeDay counts calendar days in local time", () => {
  it("runs in a zone with summer time", () => {
    expect(local(2026, 1, 10).getTimezoneOffset()).not.toBe(local(2026, 7, 10).getTimezoneOffset());
  });

  const now = local(2026, 6, 10, 9, 30);
  it.each([
    ["now", now, now, "Today"],
    ["later today", local(2026, 6, 10, 23, 59), now, "Today"],
    ["a future day", local(2026, 6, 14), now, "Today"],
    ["yesterday 23:59", local(2026, 6, 9, 23, 59), now, "Yesterday"],
    ["yesterday 00:00 seen at 23:59", local(2026, 6, 9, 0, 0), local(2026, 6, 10, 23, 59), "Yesterday"],
    // Summer time began on 29 March and ended on 25 October 2026.
    ["23:59 on the spring change day", local(2026, 3, 29, 23, 59), local(2026, 3, 30, 9), "Yesterday"],
    ["23:59 on the autumn change day", local(2026, 10, 25, 23, 59), local(2026, 10, 26, 9), "Yesterday"],
    ["two days back across the short day", local(2026, 3, 28, 23, 59), local(2026, 3, 30, 0, 30), weekday(local(2026, 3, 28))],
    ["one day back across the long day", local(2026, 10, 25, 0, 0), local(2026, 10, 26, 23, 59), "Yesterday"],
  ])("%s", (_, then, at, text) => {
    expect(relativeDay(then.getTime(), at)).toBe(text);
  });

  it("names the weekday from 2 to 6 days back and the date from 7 on", () => {
    const three = local(2026, 6, 7, 8);
    const six = local(2026, 6, 4, 8);
    const seven = local(2026, 6, 3, 23, 59);
    const nine = local(2026, 6, 1, 8);
    expect(relativeDay(three.getTime(), now)).toBe(weekday(three));
    expect(relativeDay(six.getTime(), now)).toBe(weekday(six));
    expect(relativeDay(seven.getTime(), now)).toBe(dayMonth(seven));
    expect(relativeDay(nine.getTime(), now)).toBe(dayMonth(nine));
    expect(weekday(three)).not.toBe(dayMonth(three));
  });
});
