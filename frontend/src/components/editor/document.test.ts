import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { articleMarkdown, frameTime, parseDocument, safeHref, topFrames } from "./document";
import { emphasisMarkdown, escapeMarkdownText, guardMarkdownBlock, markdownCodeSpan } from "./markdown";

const fixture = (name: string) => readFileSync(new URL(`./testing/${name}`, import.meta.url), "utf8");
const doc = (...content: unknown[]) => parseDocument(JSON.stringify({ type: "doc", content }));
const text = (value: string, ...marks: unknown[]) => ({ type: "text", text: value, marks });
const para = (...content: unknown[]) => ({ type: "paragraph", content });
const list = (type: string, ...items: string[]) => ({
  type,
  content: items.map((item) => ({ type: "listItem", content: [para(text(item))] })),
});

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
    // An empty caption would copy as two asterisks that show.
    ["a frame without attributes", doc({ type: "videoFrame" }), "![]()"],
    [
      "a frame's alt text, address and caption",
      doc({ type: "videoFrame", attrs: { alt: "[a] *b*", src: "frames/a b.jpg", caption: " <b> _x_ " } }),
      "![a \\*b\\*](frames/a%20b.jpg)\n *&lt;b> \\_x\\_* ",
    ],
    [
      "a caption equal to its alt text keeps the alt text",
      doc({ type: "videoFrame", attrs: { alt: "A board. ", src: "f.jpg", caption: "A board." } }),
      "![A board. ](f.jpg)\n*A board.*",
    ],
    ["headings deeper than six", doc({ type: "heading", attrs: { level: 9 }, content: [text("Deep #")] }), "###### Deep \\#"],
    [
      "text that would open a block or markup",
      doc(para(text("1. not a list <img src=x onerror=alert(1)> *b*")), para(text("# not a heading"))),
      "1\\. not a list &lt;img src=x onerror=alert(1)> \\*b\\*\n\n\\# not a heading",
    ],
    [
      "neighbouring bold runs and an empty one",
      doc(para(text("a", { type: "bold" }), text("b ", { type: "bold" }), text("c"), text("", { type: "italic" }))),
      "**ab** c",
    ],
    ["a list item that starts like a list", doc({ type: "bulletList", content: [{ type: "listItem", content: [para(text("- x"))] }] }), "- \\- x"],
    ["a bang before a link", doc(para(text("Wow!"), text("site", { type: "link", attrs: { href: "https://a.test/" } }))), "Wow\\![site](https://a.test/)"],
    [
      "bold between letters that starts and ends with brackets",
      doc(para(text("次に"), text("「保存」", { type: "bold" }), text("ボタン"))),
      "次に「**保存**」ボタン",
    ],
    [
      "lists of one kind in a row, an empty paragraph between",
      doc(list("orderedList", "a", "b"), para(), list("orderedList", "c"), list("orderedList", "d"), list("bulletList", "e"), list("bulletList", "f")),
      "1. a\n2. b\n\n1) c\n\n1. d\n\n- e\n\n* f",
    ],
  ])("%s", (_, d, expected) => {
    expect(articleMarkdown(d)).toBe(expected);
  });
});

// The same table the core's Markdown export is tested against.
describe("the shared Markdown rules", () => {
  const cases = JSON.parse(readFileSync(new URL("../../../../tests/export/markdown_cases.json", import.meta.url), "utf8"));
  it.each(cases.text as [string, string][])("escapes %j", (input, output) => {
    expect(escapeMarkdownText(input)).toBe(output);
  });
  it.each(cases.block as [string, string][])("guards the block %j", (input, output) => {
    expect(guardMarkdownBlock(input)).toBe(output);
  });
  it.each(cases.code as [string, string][])("spans the code %j", (input, output) => {
    expect(markdownCodeSpan(input)).toBe(output);
  });
  it.each(cases.emphasis as [string, string, string, string, string][])(
    "emphasises %j with %s between %j and %j",
    (text, delimiter, before, after, output) => {
      expect(emphasisMarkdown(text, delimiter, before, after)).toBe(output);
    },
  );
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
