import { describe, expect, it } from "vitest";
import { languageMarks } from "./direction";

describe("the article's language marks", () => {
  it.each([
    ["ar", { lang: "ar", dir: "rtl" }],
    ["he", { lang: "he", dir: "rtl" }],
    ["he-IL", { lang: "he-IL", dir: "rtl" }],
    ["AR", { lang: "AR", dir: "rtl" }],
    ["de", { lang: "de" }],
    ["are", { lang: "are" }],
    ["", {}],
  ] as const)("%s", (language, marks) => {
    expect(languageMarks(language)).toEqual(marks);
  });
});
