import { describe, expect, it } from "vitest";
import type { Job } from "../../lib/bindings";
import { job as jobFixture } from "../../lib/testing/fake-bridge";
import { footerLine, percent, queueRows, subLine } from "./stages";

const job = (fields: Record<string, unknown> = {}, options: Record<string, unknown> = {}) =>
  jobFixture("j1", 1, { ...fields, options: { ai_mode: "cloud", ...options } }) as unknown as Job;

const labels = (j: Job | undefined) => queueRows(j).map((row) => row.label);
const states = (j: Job | undefined) => queueRows(j).map((row) => `${row.stage}:${row.state}`);

describe("visible stages", () => {
  const link = { source_kind: "youtube", stage: "probe" };
  it.each([
    ["a job not loaded yet", undefined, 13],
    ["someone else's link", job(link), 9],
    ["someone else's link while downloading", job({ ...link, stage: "download" }), 10],
    ["a link to one's own video", job(link, { own_video: true }), 13],
    ["a local file", job({ source_kind: "file" }), 13],
    ["a local file with AI pictures", job({ source_kind: "file" }, { ai_images: true }), 11],
  ])("%s shows %s rows", (_, j, count) => {
    expect(queueRows(j)).toHaveLength(count);
  });

  it("keeps the stages of someone else's link in pipeline order", () => {
    expect(queueRows(job(link)).map((row) => row.stage)).toEqual([
      "probe", "subtitles", "transcribe", "topics", "outline", "frame_matching", "write", "illustrate", "assemble",
    ]);
  });

  it("drops pictures for a job with frames and frames for one with AI pictures", () => {
    expect(labels(undefined)).not.toContain("Making pictures");
    const ai = labels(job({ source_kind: "file" }, { ai_images: true }));
    expect(ai).toContain("Making pictures");
    expect(ai).not.toContain("Grabbing frames");
  });
});

describe("row states", () => {
  const at = (status: string, stage: string | null) =>
    states(job({ source_kind: "youtube", status, stage }))
      .filter((_, i) => i <= 5)
      .join(" ");

  it.each([
    ["queued without a stage", "queued", null, "probe:running subtitles:waiting transcribe:waiting topics:waiting outline:waiting frame_matching:waiting"],
    ["running at outline", "running", "outline", "probe:done subtitles:done transcribe:done topics:done outline:running frame_matching:waiting"],
    ["failed at outline", "failed", "outline", "probe:done subtitles:done transcribe:done topics:done outline:failed frame_matching:waiting"],
    ["paused at outline", "paused", "outline", "probe:done subtitles:done transcribe:done topics:done outline:plain frame_matching:waiting"],
    ["cancelled at outline", "cancelled", "outline", "probe:done subtitles:done transcribe:done topics:done outline:plain frame_matching:waiting"],
    ["done", "done", "assemble", "probe:done subtitles:done transcribe:done topics:done outline:done frame_matching:done"],
    ["at a stage not shown", "running", "scenes", "probe:done subtitles:done transcribe:done scenes:running topics:waiting outline:waiting"],
  ])("%s", (_, status, stage, expected) => {
    expect(at(status, stage)).toBe(expected);
  });

  it("marks the first row running while the job loads", () => {
    expect(states(undefined).slice(0, 2)).toEqual(["probe:running", "download:waiting"]);
  });
});

describe("bar, sub-line and footer", () => {
  it.each([
    [job({ status: "running", progress: 0.5 }), 50],
    [job({ status: "done", progress: 0.2 }), 100],
    [job({ status: "running", progress: 1.2 }), 120],
    [undefined, 0],
  ])("percent %#", (j, expected) => {
    expect(percent(j)).toBeCloseTo(expected);
  });

  it.each([
    ["not loaded", undefined, "Starting…"],
    ["title and duration", job({ title: "Talk", duration_ms: 89_999 }), "Talk · 1 min"],
    ["halves upwards", job({ title: "Talk", duration_ms: 90_000 }), "Talk · 2 min"],
    // The lists' rule: never 0 min, hours from 60 minutes on.
    ["a short video", job({ title: "Talk", duration_ms: 24_000 }), "Talk · 1 min"],
    ["an hour", job({ title: "Talk", duration_ms: 3_900_000 }), "Talk · 1h 5 min"],
    ["a file by its name", job({ source_kind: "file", source_url: "/v/talk.mp4" }), "talk.mp4"],
    ["the link without a title, no duration", job({ source_url: "https://x.test/v", duration_ms: 0 }), "https://x.test/v"],
    ["nothing known yet", job({}), "Starting…"],
    ["a failed job's stored error unchanged", job({ status: "failed", error: "outline: the model said no", title: "T" }), "outline: the model said no"],
  ])("sub-line: %s", (_, j, text) => {
    expect(subLine(j).text).toBe(text);
  });

  it.each([
    ["local", "Running entirely on your machine · No data leaves your device"],
    ["hybrid", "Only transcript text and frame captions go to your cloud provider"],
    ["cloud", "Transcript and selected frames go to your cloud provider"],
  ])("footer for %s", (mode, text) => {
    expect(footerLine(job({}, { ai_mode: mode }))).toBe(text);
  });
});
