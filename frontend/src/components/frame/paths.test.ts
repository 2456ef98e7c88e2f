import { describe, expect, it } from "vitest";
import { activeHref, knownRoute, normalPath, queueStopped, queueTitle, sentToSetup, titleFor } from "./paths";

describe("what the frame shows for a path", () => {
  it.each([
    ["/", "Quillory", "/"],
    ["/history", "Quillory", "/history"],
    ["/scheduled", "Quillory", "/scheduled"],
    ["/models", "AI Models", "/models"],
    ["/setup", "Welcome to Quillory", "/models"],
    ["/settings", "Settings", "/settings"],
    ["/queue", "Analysing…", null],
    ["/editor", "Blog Post", null],
    ["/nowhere", "Quillory", null],
  ])("%s: title %j, active %j", (path, title, active) => {
    expect(titleFor(path)).toBe(title);
    expect(activeHref(path)).toBe(active);
  });

  it.each([
    [undefined, "Analysing…", false],
    ["queued", "Analysing…", false],
    ["running", "Analysing…", false],
    ["done", "Analysing…", false],
    ["failed", "Analysis failed", true],
    ["paused", "Analysis paused", true],
    ["cancelled", "Analysis cancelled", true],
  ] as const)("the queue page of a %s job is titled %j", (status, title, stopped) => {
    expect(queueTitle(status)).toBe(title);
    expect(queueStopped(status)).toBe(stopped);
  });

  it("reads the export's trailing slash and an absent path", () => {
    expect(normalPath("/history/")).toBe("/history");
    expect(normalPath(null)).toBe("/");
    expect(knownRoute(normalPath("/queue/"))).toBe(true);
    expect(knownRoute(normalPath("/queue/x/"))).toBe(false);
  });

  it("sends to setup only on a false flag away from the wizard", () => {
    expect(sentToSetup(false, "/history")).toBe(true);
    expect(sentToSetup(false, "/setup")).toBe(false);
    expect(sentToSetup(null, "/history")).toBe(false);
    expect(sentToSetup(true, "/history")).toBe(false);
  });
});
