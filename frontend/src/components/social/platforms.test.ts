import { describe, expect, it } from "vitest";
import { boxRows, counter } from "./platforms";

describe("the post's box and counter", () => {
  it.each([
    ["one line", "a", 5],
    ["six lines", "1\n2\n3\n4\n5\n6", 7],
    ["forty lines", "x\n".repeat(39) + "x", 16],
  ])("%s gives %i rows", (_, text, rows) => {
    expect(boxRows(text)).toBe(rows);
  });

  it.each([
    ["x_post", "a".repeat(281), "281/280 characters", true],
    ["x_post", "a".repeat(280), "280/280 characters", false],
    ["linkedin", "a".repeat(1200), "1200 characters", false],
    ["x_thread", "a".repeat(300), "300 characters", false],
    // Two UTF-16 code units for one emoji.
    ["x_post", "😀", "2/280 characters", false],
  ] as const)("%s with %#", (platform, text, label, over) => {
    expect(counter(platform, text)).toEqual({ label, over });
  });
});
