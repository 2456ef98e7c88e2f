import { describe, expect, it } from "vitest";
import type { ExportTarget, ScheduledPost } from "../../lib/bindings";
import { CommandError } from "../../lib/result";
import { failedResult, scheduledResult, sendLabel, websiteResult, wordpressResult } from "./results";
import { monthDays, runAtLabel, runAtSeconds, timeValid, tomorrowAtNine, typedPlanned, withDay } from "./schedule";
import { fitSelection, readSelection, selectionKey, toggled, writeSelection } from "./selection";

const target = (id: string): ExportTarget => ({ id, kind: "website", name: id, base_url: "", username: "" });
const three = [target("a"), target("b"), target("c")];

function memory(initial?: string) {
  const items = new Map<string, string>(initial === undefined ? [] : [[selectionKey, initial]]);
  return { getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, v: string) => void items.set(key, v) };
}

describe("the remembered selection", () => {
  it.each([
    ["no stored value", undefined, []],
    ["unreadable JSON", "[oops", []],
    ["not an array", '{"a":1}', []],
    ["an array with other values", '["a", 3, null, "b"]', ["a", "b"]],
  ])("reads %s", (_, stored, ids) => {
    expect(readSelection(memory(stored))).toEqual(ids);
  });

  it("survives a storage that refuses to read or write", () => {
    const broken = {
      getItem: () => {
        throw new Error("blocked");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(readSelection(broken)).toEqual([]);
    expect(() => writeSelection(["a"], broken)).not.toThrow();
    const store = memory();
    writeSelection(["b", "a"], store);
    expect(readSelection(store)).toEqual(["b", "a"]);
  });

  it.each([
    ["keeps live ids in their order", ["c", "a"], three, ["c", "a"]],
    ["drops removed ids", ["gone", "b"], three, ["b"]],
    ["falls back to the first target when nothing is left", ["gone"], three, ["a"]],
    ["falls back to the first target for an empty choice", [], three, ["a"]],
    ["stays empty without targets", ["gone"], [], []],
  ])("%s", (_, ids, targets, fitted) => {
    expect(fitSelection(ids, targets)).toEqual(fitted);
  });

  it("ticks at the end and unticks in place", () => {
    expect(toggled(["b"], "a")).toEqual(["b", "a"]);
    expect(toggled(["b", "a", "c"], "a")).toEqual(["b", "c"]);
  });
});

describe("the planned time", () => {
  it("starts at nine on the next calendar day, also across a month end and the summer-time change", () => {
    expect(tomorrowAtNine(new Date(2026, 0, 31, 23, 59))).toBe("2026-02-01T09:00");
    expect(tomorrowAtNine(new Date(2026, 2, 28, 10, 0))).toBe("2026-03-29T09:00");
  });

  it("is valid only more than a minute ahead", () => {
    const now = new Date(2026, 5, 10, 12, 0).getTime();
    expect(timeValid("2026-06-10T12:01", now)).toBe(false);
    expect(timeValid("2026-06-10T12:02", now)).toBe(true);
    expect(timeValid("", now)).toBe(false);
    expect(timeValid("not a date", now)).toBe(false);
  });

  it("is sent as whole seconds of local time", () => {
    expect(runAtSeconds("2026-06-10T12:30")).toBe(new Date(2026, 5, 10, 12, 30).getTime() / 1000);
  });

  it.each([
    ["2031-05-04 10:30", "2031-05-04T10:30"],
    ["  2031-5-4T9:05 ", "2031-05-04T09:05"],
    ["2031-05-04 10:3", ""],
    ["2031-02-30 10:30", ""],
    ["2031-05-04 24:00", ""],
    ["04.05.2031 10:30", ""],
    ["", ""],
  ])("reads the typed %j as %j", (typed, planned) => {
    expect(typedPlanned(typed)).toBe(planned);
  });

  it("lays a month out from Monday and moves a day keeping the time", () => {
    // May 2031 begins on a Thursday and has 31 days.
    expect(monthDays(2031, 4).slice(0, 4)).toEqual([null, null, null, 1]);
    expect(monthDays(2031, 4).at(-1)).toBe(31);
    expect(monthDays(2032, 1).filter((day) => day !== null)).toHaveLength(29);
    expect(withDay("2031-05-04T10:30", 2031, 5, 1)).toBe("2031-06-01T10:30");
    expect(withDay("", 2031, 5, 1)).toBe("2031-06-01T09:00");
  });
});

describe("the row after a send", () => {
  const sent = { ok: true, status_code: 201, message: "Published.", link: "https://site/a", images_sent: 3 };
  it.each([
    ["with pictures", sent, "ok", "Sent (201). Published. 3 images."],
    ["without pictures", { ...sent, images_sent: 0 }, "ok", "Sent (201). Published."],
    ["with one picture", { ...sent, images_sent: 1 }, "ok", "Sent (201). Published. 1 image."],
    ["refused", { ...sent, ok: false, status_code: 401, message: "The website refused the login." }, "error", "The website refused the login. 3 images."],
  ])("of a website %s", (_, result, state, message) => {
    expect(websiteResult(result)).toMatchObject({ state, message });
  });

  it('of a WordPress site links a draft to its edit address and a post to its public one', () => {
    const post = {
      id: 77,
      link: 'https://wp/public',
      edit_link: 'https://wp/edit',
      status: 'draft',
      images_uploaded: 2,
      warnings: [],
    };
    expect(wordpressResult(post)).toEqual({ state: "ok", message: "Saved as a draft with 2 images.", link: "https://wp/edit" });
    expect(wordpressResult({ ...post, status: "publish" })).toEqual({
      state: "ok",
      message: "Published with 2 images.",
      link: "https://wp/public",
    });
    expect(wordpressResult({ ...post, images_uploaded: 1 }).message).toBe("Saved as a draft with 1 image.");
    const left = 'The picture "f3.jpg" could not be read as a picture and was left out.';
    expect(wordpressResult({...post, warnings: [left]}).message)
        .toBe(`Saved as a draft with 2 images. ${left}`);
  });

  it("of a schedule promises by the post's mode, with a short weekday, the full month and two-digit time", () => {
    const runAt = new Date(2026, 11, 17, 9, 5).getTime() / 1000;
    const when = runAtLabel(runAt, "en-GB");
    for (const piece of ["Thu", "17", "December", "09:05"]) expect(when).toContain(piece);
    const post = { run_at: runAt, mode: "wordpress", link: null } as ScheduledPost;
    expect(scheduledResult(post, "en-GB").message).toBe(
      `Scheduled. WordPress publishes it on ${when}, even if this computer is off.`,
    );
    expect(scheduledResult({ ...post, mode: "local" }, "en-GB").message).toBe(
      `Scheduled. Quillory sends it on ${when}. Keep Quillory open until then.`,
    );
  });

  it('of a schedule WordPress published at once says so and links the public post', () => {
    const message =
        'WordPress published the article at once: by the site\'s clock the chosen time was less than a minute away.';
    const post =
        {run_at: 1, mode: 'wordpress', status: 'sent', link: 'https://wp/public', message} as
        ScheduledPost;
    expect(scheduledResult(post)).toEqual({state: 'ok', message, link: 'https://wp/public'});
  });

  it.each([
    ["a command's refusal", new CommandError({ kind: "invalid_input", message: "Pick a time in the future." }), "Pick a time in the future."],
    ["a refusal without text", new CommandError({ kind: "internal", message: "" }), "Something went wrong."],
    ["a thrown string", "boom", "Something went wrong."],
  ])("of %s", (_, error, message) => {
    expect(failedResult(error)).toEqual({ state: "error", message });
  });
});

describe("the send button", () => {
  it.each([
    ["publish", 1, false, "Publish to 1 site"],
    ["draft", 2, false, "Send draft to 2 sites"],
    ["schedule", 3, false, "Schedule for 3 sites"],
    ["publish", 0, false, "Choose a website"],
    ["draft", 2, true, "Sending…"],
  ] as const)("%s to %i (sending %s) reads %j", (mode, count, busy, label) => {
    expect(sendLabel(mode, count, busy)).toBe(label);
  });
});
