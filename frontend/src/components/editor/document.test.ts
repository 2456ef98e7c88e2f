import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { articleMarkdown, frameTime, parseDocument, safeHref, topFrames } from "./document";

const fixture = (name: string) => readFileSync(new URL(`./testing/${name}`, import.meta.url), "utf8");
const doc = (...content: unknown[]) => parseDocument(JSON.stringify({ type: "doc", content }));
const text = (value: string, ...marks: unknown[]) => ({ type: "text", text: value, marks });
const para = (...content: unknown[]) => ({ type: "paragraph", content });

describe("articleMarkdown", () => {
  it("copies the fixture document as the golden text", () => {
    expect(articleMarkdown(parseDocument(fixture("article-doc.json")))).toBe(fixture("article.md"));
  });

  it.each([
    ["a heading without a level", doc({ type: "heading", content: [text("A")] }), "## A"],
    ["bold and italic together", doc(para(text("x", { type: "italic" }, { type: "bold" }))), "**x**"],
    ["a link without href", doc(para(text("x", { type: "link" }))), "x"],
    ["a data link", doc(para(text("x", { type: "link", attrs: { href: "data:text/html,hi" } }))), "x"],
    [
      "a link whose address would end the Markdown target",
      doc(para(text("x", { type: "link", attrs: { href: "https://a.test/p) [y](javascript:z" } }))),
      "[x](https://a.test/p%29%20[y]%28javascript:z)",
    ],
    ["an empty document", doc(), ""],
    ["a frame without attributes", doc({ type: "videoFrame" }), "![]()\n**"],
  ])("%s", (_, d, expected) => {
    expect(articleMarkdown(d)).toBe(expected);
  });
});

describe("reading the document", () => {
  it("counts only top-level frames", () => {
    const d = parseDocument(fixture("article-doc.json"));
    expect(topFrames(d).map((f) => f.attrs?.src)).toEqual(["frames/f00065000.jpg"]);
  });

  it("reads text that is not a document as an empty one", () => {
    expect(parseDocument("not json")).toEqual({ type: "doc", content: [] });
    expect(parseDocument("[1]")).toEqual({ type: "doc", content: [] });
  });

  it.each([
    [0, "0:00"],
    [65_000, "1:05"],
    [599_999, "9:59"],
    [3_600_000, "1:00:00"],
    [3_725_000, "1:02:05"],
  ])("frameTime(%i) is %s", (ms, label) => {
    expect(frameTime(ms)).toBe(label);
  });

  it.each([
    ["https://example.com/a?b=1", "https://example.com/a?b=1"],
    ["http://example.com/", "http://example.com/"],
    ["mailto:me@example.com", "mailto:me@example.com"],
    ["javascript:alert(1)", "#"],
    [" JavaScript:alert(1)", "#"],
    ["java\tscript:alert(1)", "#"],
    ["data:text/html,x", "#"],
    ["/relative/path", "#"],
    ["", "#"],
    [undefined, "#"],
  ])("safeHref(%j) is %s", (href, expected) => {
    expect(safeHref(href)).toBe(expected);
  });
});
