import { describe, expect, it } from "vitest";
import { boxRows, counter, xPostLength } from "./platforms";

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
    // X weighs an emoji, a kana or a Han character two.
    ["x_post", "😀", "2/280 characters", false],
    ["x_post", "あ".repeat(200), "400/280 characters", true],
    ["x_post", "あ".repeat(140), "280/280 characters", false],
    // Other platforms count UTF-16 code units.
    ["linkedin", "あ😀", "3 characters", false],
  ] as const)("%s with %#", (platform, text, label, over) => {
    expect(counter(platform, text)).toEqual({ label, over });
  });

  it.each([
    ["Hello, world", 12],
    ["Привет", 6],
    ["こんにちは", 10],
    ["안녕하세요", 10],
    ["\u201Cquoted\u201D \u2014 dash", 15],
    ["👍🏽", 2],
    ["👨‍👩‍👧", 2],
    ["1️⃣ #", 4],
    ["Read https://example.com/a/very/long/path/to/the/full/article today", 34],
    ["xhttps://no", 11],
    ["e\u0301", 1],
  ] as const)("X weighs %s as %i", (text, length) => {
    expect(xPostLength(text)).toBe(length);
  });
});
