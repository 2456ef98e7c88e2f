import { describe, expect, it } from "vitest";
import { articleLanguageOptions, videoLanguageOptions } from "./languages";

// The languages the core writes articles in (src/prompts/languages.cpp),
// by code and English name.
const coreLanguages: readonly [string, string][] = [
  ["en", "English"], ["nl", "Dutch"], ["de", "German"], ["fr", "French"], ["es", "Spanish"],
  ["it", "Italian"], ["pt", "Portuguese"], ["sv", "Swedish"], ["da", "Danish"], ["no", "Norwegian"],
  ["fi", "Finnish"], ["pl", "Polish"], ["cs", "Czech"], ["tr", "Turkish"], ["ru", "Russian"],
  ["uk", "Ukrainian"], ["ar", "Arabic"], ["he", "Hebrew"], ["hi", "Hindi"], ["id", "Indonesian"],
  ["ja", "Japanese"], ["ko", "Korean"], ["zh", "Chinese"], ["vi", "Vietnamese"], ["th", "Thai"],
  ["el", "Greek"], ["ro", "Romanian"], ["hu", "Hungarian"], ["bg", "Bulgarian"], ["hr", "Croatian"],
  ["sk", "Slovak"], ["sl", "Slovenian"], ["ca", "Catalan"],
];

describe("the language lists", () => {
  it("offer every language the core writes, once, by its English name", () => {
    const offered = articleLanguageOptions.filter((option) => option.value !== "same");
    expect(offered).toHaveLength(coreLanguages.length);
    for (const [code, name] of coreLanguages) {
      const matches = offered.filter((option) => option.value === code);
      expect(matches, code).toHaveLength(1);
      expect(matches[0].label.startsWith(`${name} (`) || matches[0].label === name, code).toBe(true);
    }
    expect(videoLanguageOptions.map((option) => option.value)).toEqual([
      "auto",
      ...offered.map((option) => option.value),
    ]);
  });
});
