import { describe, expect, it } from "vitest";
import { defaultLengthOptions, lengthOptions } from "./defaults";

describe("the length row", () => {
  it("offers only the five lengths for a length among them", () => {
    expect(lengthOptions(2500)).toBe(defaultLengthOptions);
  });

  it.each([
    ["en-US", "1,800 words"],
    ["de-DE", "1.800 words"],
  ])("adds a stored length outside them at the end, grouped for %s", (locale, label) => {
    const options = lengthOptions(1800, locale);
    expect(options).toHaveLength(6);
    expect(options.at(-1)).toEqual({ value: 1800, label });
  });
});
