import { describe, expect, it } from "vitest";
import { articleLanguageOptions } from "./languages";
import { typeAheadIndex } from "./typeahead";

const labels = articleLanguageOptions.map((option) => option.label);
const at = (name: string) => labels.findIndex((label) => label.startsWith(name));

describe("type-ahead in the language list", () => {
  // The list is in the core's order, not alphabetical: S is Spanish,
  // Swedish, Slovak, Slovenian, then "Same as the video".
  it.each([
    ["s", "English", "Spanish"],
    ["s", "Spanish", "Swedish"],
    ["S", "Slovenian", "Same as the video"],
    ["s", "Same as the video", "Spanish"],
    ["ss", "Spanish", "Swedish"],
    ["slove", "English", "Slovenian"],
    ["slovak", "Slovak", "Slovak"],
    ["GE", "English", "German"],
    ["čes", "English", null],
    ["zz", "English", null],
    ["", "English", null],
  ])("%s from %s gives %s", (typed, from, expected) => {
    expect(typeAheadIndex(labels, typed, at(from))).toBe(expected === null ? -1 : at(expected));
  });
});
