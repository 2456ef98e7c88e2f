import { describe, expect, it } from "vitest";
import { editableVoice, toggleTone, toneChoices, voiceSummary } from "./voices";

describe("tone choices", () => {
  it("adds in lower case at the end, removes a chosen one, and ignores a ninth", () => {
    let tones: string[] = [];
    for (const choice of toneChoices.slice(0, 9)) tones = toggleTone(tones, choice);
    expect(tones).toEqual(toneChoices.slice(0, 8).map((choice) => choice.toLowerCase()));
    expect(toggleTone(tones, "Direct")).toEqual(["friendly", "professional", "warm", "witty", "authoritative", "casual", "inspirational"]);
    expect(toggleTone(["direct"], "Technical")).toEqual(["direct", "technical"]);
  });
});

describe("a voice's line and working copy", () => {
  it.each([
    [{ tone: ["warm", "direct"], about: "We bake." }, "warm, direct"],
    [{ tone: [], about: "We bake." }, "We bake."],
    [{ about: "" }, "Custom voice"],
    [{}, "Custom voice"],
  ])("%o reads %s", (fields, line) => {
    expect(voiceSummary({ id: "v", name: "V", ...fields })).toBe(line);
  });

  it("fills what a stored voice lacks, and starts a new voice empty", () => {
    expect(editableVoice({ id: "v", name: "V", tone: ["warm"] })).toEqual({
      id: "v",
      name: "V",
      about: "",
      tone: ["warm"],
      perspective: "",
      use_words: "",
      avoid_words: "",
      sample: "",
    });
    expect(editableVoice()).toMatchObject({ id: "", name: "", tone: [] });
  });
});
