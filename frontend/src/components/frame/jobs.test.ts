import { describe, expect, it } from "vitest";
import type { Job } from "@/lib/bindings";
import { iconShown } from "./Icon";
import { jobHref, jobSourceIcon, jobTitle, linkSourceIcon } from "./jobs";

describe("job functions", () => {
  it.each([
    [{ title: null, source_url: null }, "Untitled video"],
    [{ title: "", source_url: null }, "Untitled video"],
    [{ title: null, source_url: "https://v.test/1" }, "https://v.test/1"],
    [{ title: "Talk", source_url: "https://v.test/1" }, "Talk"],
    // A local file by its name, whether the probe has run or not.
    [{ title: null, source_url: "/home/me/Videos/talk.mp4", source_kind: "file" as const }, "talk.mp4"],
    [{ title: "talk", source_url: "/home/me/Videos/talk.mp4", source_kind: "file" as const }, "talk.mp4"],
    [{ title: null, source_url: "C:\\Videos\\my.talk.MOV", source_kind: "file" as const }, "my.talk.MOV"],
    [{ title: "My conference talk", source_url: "/v/talk.mp4", source_kind: "file" as const }, "My conference talk"],
    [{ title: null, source_url: "https://v.test/talk.mp4", source_kind: "direct" as const }, "https://v.test/talk.mp4"],
  ])("jobTitle(%j) is %j", (job, title) => {
    expect(jobTitle(job)).toBe(title);
  });

  it("opens a done job in the editor and every other status on the queue page", () => {
    expect(jobHref({ id: "j1", status: "done" })).toBe("/editor?id=j1");
    for (const status of ["failed", "running", "queued", "paused", "cancelled"] as const)
      expect(jobHref({ id: "j1", status })).toBe("/queue?id=j1");
  });

  it.each([
    ["youtu.be/x", "youtube"],
    ["https://www.youtube.com/watch?v=1", "youtube"],
    ["https://vimeo.com/1", "vimeo"],
    ["VIMEO.com", "other"],
    ["x.test", "other"],
    ["", "other"],
  ])("linkSourceIcon(%j) is %s", (text, icon) => {
    expect(linkSourceIcon(text)).toBe(icon);
  });

  it("gives only YouTube and Vimeo jobs their own icon", () => {
    const kinds: [Job["source_kind"], string][] = [
      ["youtube", "youtube"],
      ["vimeo", "vimeo"],
      ["loom", "other"],
      ["file", "other"],
      [null, "other"],
    ];
    for (const [source_kind, icon] of kinds) expect(jobSourceIcon({ source_kind })).toBe(icon);
  });

  it("draws the link icon for a name it lacks, including inherited property names", () => {
    expect(iconShown("trash")).toBe("trash");
    expect(iconShown("vimeo")).toBe("vimeo");
    for (const name of ["nope", "toString", "constructor", ""]) expect(iconShown(name)).toBe("link");
  });
});
