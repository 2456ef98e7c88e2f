import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it } from "vitest";
import { removeBridge } from "../../lib/testing/fake-bridge";
import { resetUpdaterForTests, type UpdateStatus } from "../../lib/updater";
import { UpdateBannerView, bannerText } from "./UpdateBanner";
import { UpdateCardView, cardStatusLine } from "./UpdateCard";
import { isVideoBeingMade } from "./busy";

afterEach(() => {
  removeBridge();
  resetUpdaterForTests();
});

const downloading = (done: number, total: number | null): UpdateStatus => ({
  kind: "downloading",
  version: "0.9.14",
  done,
  total,
});

function render(
  view: typeof UpdateBannerView | typeof UpdateCardView,
  status: UpdateStatus,
  busy = false,
  inShell = true,
) {
  return renderToStaticMarkup(createElement(view, { status, busy, version: "0.9.13", inShell }));
}

describe("the banner", () => {
  it.each<[string, UpdateStatus, boolean, string | null]>([
    ["idle", { kind: "idle" }, false, null],
    ["error", { kind: "error", message: "x" }, false, null],
    ["uptodate", { kind: "uptodate", checkedAt: 0 }, false, null],
    ["available", { kind: "available", version: "0.9.14", notes: null, date: null }, false, "Quillory 0.9.14 is ready to install."],
    [
      "available while busy",
      { kind: "available", version: "0.9.14", notes: null, date: null },
      true,
      "Quillory 0.9.14 is ready to install. A video is still being made: wait for it to finish first.",
    ],
    ["no size", downloading(500, null), false, "Downloading Quillory 0.9.14…"],
    ["zero size", downloading(500, 0), false, "Downloading Quillory 0.9.14…"],
    ["a third", downloading(1, 3), false, "Downloading Quillory 0.9.14… 33%"],
    ["more than announced", downloading(900, 300), false, "Downloading Quillory 0.9.14… 100%"],
    ["restarting", { kind: "restarting", version: "0.9.14" }, false, "Installing Quillory 0.9.14. Quillory restarts in a moment…"],
  ])("%s", (_, status, busy, text) => {
    expect(bannerText(status, busy)).toBe(text);
  });

  it("disables its button while a video is being made", () => {
    const offered: UpdateStatus = { kind: "available", version: "0.9.14", notes: null, date: null };
    expect(render(UpdateBannerView, offered, true)).toContain("disabled");
    expect(render(UpdateBannerView, offered, false)).not.toContain("disabled");
    expect(render(UpdateBannerView, { kind: "idle" })).toBe("");
  });

});

it("a video is being made while a job is queued or running", () => {
  const jobs = (...statuses: string[]) => statuses.map((status) => ({ status }) as never);
  expect(isVideoBeingMade(jobs("done", "queued"))).toBe(true);
  expect(isVideoBeingMade(jobs("running"))).toBe(true);
  expect(isVideoBeingMade(jobs("paused", "failed", "done", "cancelled"))).toBe(false);
  expect(isVideoBeingMade(undefined)).toBe(false);
});

describe("the card", () => {
  it.each<[UpdateStatus, string]>([
    [{ kind: "idle" }, "Quillory checks for updates by itself. You can also check now."],
    [{ kind: "checking" }, "Checking…"],
    [{ kind: "available", version: "0.9.14", notes: null, date: null }, "Version 0.9.14 is available."],
    [downloading(900, 300), "Downloading version 0.9.14… 100%"],
    [downloading(5, null), "Downloading version 0.9.14…"],
    [{ kind: "restarting", version: "0.9.14" }, "Installing. Quillory restarts in a moment…"],
    [{ kind: "error", message: "the update package was signed with another key" }, "the update package was signed with another key"],
  ])("%j", (status, line) => {
    expect(cardStatusLine(status)).toBe(line);
  });

  it("shows the check time as two-digit hours and minutes", () => {
    const at = new Date(2026, 11, 16, 7, 5).getTime();
    expect(cardStatusLine({ kind: "uptodate", checkedAt: at })).toMatch(/^You have the latest version \(checked 07:05( AM)?\)\.$/);
  });

  it("offers the install with its notes, held back while a video is being made", () => {
    const offered: UpdateStatus = { kind: "available", version: "0.9.14", notes: "One\nTwo", date: null };
    const busy = render(UpdateCardView, offered, true);
    expect(busy).toContain("Quillory 0.9.13");
    expect(busy).toMatch(/<button[^>]*disabled[^>]*>Update and restart<\/button>/);
    expect(busy).toContain("One\nTwo");
    expect(busy).toContain("A video is still being made. Update when it is finished.");
    const free = render(UpdateCardView, offered, false);
    expect(free).not.toContain("disabled");
    expect(free).not.toContain("A video is still being made");
    expect(render(UpdateCardView, { ...offered, notes: "" })).not.toContain("data-update-notes");
  });

  it("disables the check while working and outside the window", () => {
    const checkButton = (html: string) => /<button([^>]*)>(Check for updates|Checking…)<\/button>/.exec(html)![1];
    expect(checkButton(render(UpdateCardView, { kind: "idle" }, false, false))).toContain("disabled");
    expect(checkButton(render(UpdateCardView, { kind: "idle" }))).not.toContain("disabled");
    expect(checkButton(render(UpdateCardView, { kind: "error", message: "x" }))).not.toContain("disabled");
    for (const status of [{ kind: "checking" }, downloading(1, 2), { kind: "restarting", version: "1.0.0" }] as UpdateStatus[]) {
      expect(checkButton(render(UpdateCardView, status))).toContain("disabled");
    }
    const line = (html: string) => /<div data-update-line="true" class="([^"]*)"/.exec(html)![1].split(" ");
    expect(line(render(UpdateCardView, { kind: "error", message: "boom" }))).toContain("text-danger");
    expect(line(render(UpdateCardView, { kind: "idle" }))).not.toContain("text-danger");
  });
});
