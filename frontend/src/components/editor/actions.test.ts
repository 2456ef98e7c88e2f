import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, removeBridge } from "../../lib/testing/fake-bridge";
import { CommandError } from "../../lib/result";
import { copyArticle, type ExportAnswer, runExport, timedValue } from "./actions";
import { tryCopyText } from "./copy";
import { parseDocument } from "./document";

afterEach(() => {
  removeBridge();
  vi.useRealTimers();
});

const doc = parseDocument(
  JSON.stringify({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Hi" }] }] }),
);

describe("timedValue", () => {
  it("falls back after its time, and a new value cancels the pending fall-back", () => {
    vi.useFakeTimers();
    const seen: string[] = [];
    const value = timedValue("none", (v) => seen.push(v));
    value.set("md", 1_500);
    vi.advanceTimersByTime(1_000);
    value.set("failed", 2_500);
    vi.advanceTimersByTime(1_499);
    expect(seen).toEqual(["md", "failed"]);
    vi.advanceTimersByTime(1_001);
    expect(seen).toEqual(["md", "failed", "none"]);
  });

  it("stays without a time, and ending it drops the fall-back", () => {
    vi.useFakeTimers();
    const seen: string[] = [];
    const value = timedValue("idle", (v) => seen.push(v));
    value.set("saved", 6_000);
    value.end();
    vi.advanceTimersByTime(10_000);
    value.set("error");
    vi.advanceTimersByTime(10_000);
    expect(seen).toEqual(["saved", "error"]);
  });
});

describe("copying the article", () => {
  it("puts the Markdown, or the core's HTML as HTML beside its source, on the clipboard", async () => {
    const fake = installFakeBridge({
      copy_to_clipboard: () => null,
      export_article_html: (args) => `<p>${args?.embedImages ? "inline" : "files"}</p>`,
    });
    expect(await copyArticle(doc, "j1", "md")).toBe("md");
    expect(await copyArticle(doc, "j1", "html-images")).toBe("html");
    expect(await copyArticle(doc, "j1", "html")).toBe("html");
    const copied = fake.calls.filter((c) => c.name === "copy_to_clipboard").map((c) => [c.args?.text, c.args?.html]);
    expect(copied).toEqual([
      ["Hi", null],
      ["<p>inline</p>", "<p>inline</p>"],
      ["<p>files</p>", "<p>files</p>"],
    ]);
  });

  it("reports a refused clipboard or HTML export as failed", async () => {
    installFakeBridge({
      copy_to_clipboard: () => {
        throw { kind: "invalid_input", message: "That is too large to copy." };
      },
      export_article_html: () => {
        throw { kind: "invalid_state", message: "This video has no article yet." };
      },
    });
    expect(await copyArticle(doc, "j1", "md")).toBe("failed");
    expect(await copyArticle(doc, "j1", "html")).toBe("failed");
    expect(await tryCopyText("x")).toBe(false);
  });
});

describe("runExport", () => {
  const fallback = "Could not save the PDF.";
  it.each([
    ["a written path", async () => "/tmp/a", { kind: "saved", path: "/tmp/a", warnings: [] }],
    [
      "a PDF with a warning",
      async () => ({ path: "/tmp/a.pdf", warnings: ["Some characters could not be printed."] }),
      { kind: "saved", path: "/tmp/a.pdf", warnings: ["Some characters could not be printed."] },
    ],
    ["a closed dialog", async () => null, { kind: "idle" }],
    [
      "a refusal",
      async () => {
        throw new CommandError({ kind: "not_found", message: "The article file is missing. Generate the article again." });
      },
      { kind: "error", text: "The article file is missing. Generate the article again." },
    ],
    [
      "a failure that is not an error object",
      async () => {
        throw "boom";
      },
      { kind: "error", text: fallback },
    ],
  ])("%s", async (_, run, expected) => {
    expect(await runExport(run as () => Promise<ExportAnswer>, fallback)).toEqual(expected);
  });
});
