import { readFileSync } from "node:fs";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { ArticleView } from "./ArticleView";
import { parseDocument } from "./document";

const render = (content: unknown[], language = "en") =>
  renderToStaticMarkup(
    createElement(ArticleView, {
      doc: parseDocument(JSON.stringify({ type: "doc", content })),
      frameSrc: (src: string) => `asset:/p/${src}`,
      language,
    }),
  );
const text = (value: string, ...marks: unknown[]) => ({ type: "text", text: value, marks });

describe("ArticleView", () => {
  it.each([
    [1, "<h1"],
    [3, "<h3"],
    [4, "<h4"],
    [5, "<h2"],
    [undefined, "<h2"],
  ])("draws a heading of level %s as %s", (level, tag) => {
    expect(render([{ type: "heading", attrs: { level }, content: [text("T")] }])).toContain(tag);
  });

  it("marks the article's element with its language, and an Arabic or Hebrew one right to left", () => {
    const paragraph = { type: "paragraph", content: [text("Pinbox تطبيق")] };
    expect(render([paragraph], "ar")).toMatch(/^<article [^>]*lang="ar" dir="rtl"[^>]*><p/);
    expect(render([paragraph], "he")).toMatch(/^<article [^>]*lang="he" dir="rtl"/);
    expect(render([paragraph], "de")).toMatch(/^<article [^>]*lang="de"/);
    expect(render([paragraph], "de")).not.toContain("dir=");
  });

  it("wraps marks with the first innermost and keeps only safe link targets", () => {
    const html = render([
      {
        type: "paragraph",
        content: [
          text("a", { type: "bold" }, { type: "link", attrs: { href: "https://x.test/" } }),
          text("b", { type: "link", attrs: { href: "javascript:alert(1)" } }),
          text("c", { type: "code" }, { type: "italic" }),
        ],
      },
    ]);
    expect(html).toMatch(/<a href="https:\/\/x.test\/"[^>]*><strong[^>]*>a<\/strong><\/a>/);
    expect(html).toMatch(/<a href="#"[^>]*>b<\/a>/);
    expect(html).toMatch(/<em><code[^>]*>c<\/code><\/em>/);
    expect(html).not.toContain("javascript");
  });

  it("runs a list item's paragraphs on, nests lists, shows quotes and frames, and skips unknown nodes", () => {
    const html = render(JSON.parse(readFileSync(new URL("./testing/article-doc.json", import.meta.url), "utf8")).content);
    expect(html).toContain("<li>Weigh the coffee.Use 60 g per litre.</li>");
    expect(html).toMatch(/<li>Pour slowly:<ul[^>]*><li>bloom first<\/li>/);
    expect(html).toMatch(/<blockquote[^>]*><p[^>]*>Patience makes the cup.<\/p>/);
    expect(html).toContain('src="asset:/p/frames/f00065000.jpg" alt="A kettle pouring"');
    // The time beside a drawn stopwatch: its character is in no font the window has.
    expect(html).toMatch(/<span data-frame-time[^>]*><svg[^>]*data-icon="timer"[^>]*>.*<\/svg>1:05<\/span>/);
    expect(html).not.toContain("⏱");
    expect(html).not.toContain("horizontalRule");
  });
});
