import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { hydrated, openBrowser, screenshot, settled } from "./harness.mjs";
import { audit } from "./audit.mjs";
import { until } from "./pages.mjs";
import { answerCommand, call, control, holdCommand, startFinishedJobHost } from "./jobs.mjs";

const fixtures = path.join(process.env.QUILLORY_FRONTEND, "src/components/editor/testing");
const fixtureDoc = readFileSync(path.join(fixtures, "article-doc.json"), "utf8");
const golden = readFileSync(path.join(fixtures, "article.md"), "utf8");

async function editorPage(host, id, prepare = async () => {}) {
  const browser = await openBrowser(host);
  await browser.page.setViewportSize({ width: 1280, height: 1100 });
  await prepare(browser.page);
  await browser.page.goto(`${host.address}/editor/?id=${id}`);
  await hydrated(browser.page, "main[data-page=editor]");
  return browser;
}

const button = (page, name) => page.getByRole("button", { name, exact: true });

describe("the editor page", () => {
  let host;
  let job;
  let out;
  before(async () => {
    ({ host, job } = await startFinishedJobHost());
    out = mkdtempSync(path.join(os.tmpdir(), "quillory-e2e-exports-"));
  });
  after(async () => {
    rmSync(out, { recursive: true, force: true });
    await host.stop();
  });

  it("shows the finished article with its frames through the asset address and its SEO data", async () => {
    // The stored article passes the shared article check of the end-to-end tests.
    assert.deepEqual(await control(host, "article-faults", { jobId: job.id }), []);
    const { page, leaks, violations, close } = await editorPage(host, job.id);
    try {
      await page.waitForSelector("main[data-state=article]");
      const images = page.locator("main img");
      assert.ok((await images.count()) >= 2, "a figure and its card");
      await page.waitForFunction(() => [...document.querySelectorAll("main img")].every((img) => img.complete));
      const widths = await images.evaluateAll((all) => all.map((img) => [img.getAttribute("src"), img.naturalWidth]));
      for (const [src, width] of widths) {
        assert.match(src, /\/asset\/.*\/projects\/.*\.jpg\?token=/);
        assert.ok(width > 0, src);
      }
      const seo = await call(host, "get_article_seo", { jobId: job.id });
      const box = await page.locator("[data-seo]").innerText();
      assert.ok(box.includes(`${seo.meta_title.length}/60`) && box.includes(`${seo.meta_description.length}/155`));
      assert.ok(box.includes(`/${seo.slug}`));
      const record = await call(host, "get_article_for_job", { jobId: job.id });
      const frames = JSON.parse(record.doc_json).content.filter((node) => node.type === "videoFrame").length;
      assert.ok(frames > 0);
      assert.equal(await page.locator("[data-meta]").innerText(), `1 min · ${record.word_count} words · ${frames} frame${frames === 1 ? "" : "s"}`);
      assert.equal(await page.locator("[data-frame-list] li").count(), frames);
      await button(page, `Images (${frames})`).waitFor();
      assert.equal(await page.locator("main").getByText("YouTube").count(), 0);
      await screenshot(page, "editor-full");
      await audit(page, "editor full");
      assert.deepEqual([leaks, violations], [[], []]);
    } finally {
      await close();
    }
  });

  it("shows the job's warnings above the article, and nothing when there are none", async () => {
    const first = await editorPage(host, job.id);
    try {
      await first.page.waitForSelector("main[data-state=article]");
      assert.equal(await first.page.locator("[data-job-warnings]").count(), 0);
    } finally {
      await first.close();
    }
    const file = path.join(await call(host, "get_project_dir", { jobId: job.id }), "article.json");
    const original = readFileSync(file, "utf8");
    const article = JSON.parse(original);
    const warning =
      "The part of the video from 0:20 to 0:40 (\u201cSetup\u201d) could not be written: the AI model's answers were cut off at its output limit. Its key points stand in its place; rewrite it in the editor, or run the job again.";
    article.generation = { ...(article.generation ?? { outline_source: "topics", fallback_sections: [], reviewed_sections: [], review_kept_original: [] }), warnings: [warning] };
    writeFileSync(file, JSON.stringify(article));
    const { page, close } = await editorPage(host, job.id);
    try {
      const box = page.locator("[data-job-warnings]");
      await box.waitFor();
      assert.equal(await box.locator("li").innerText(), warning);
      assert.ok((await box.innerText()).startsWith("Check before publishing"));
    } finally {
      await close();
      writeFileSync(file, original);
    }
  });

  it("exports the PDF and the pictures to the chosen places; a closed dialog leaves no message", async () => {
    const { page, close } = await editorPage(host, job.id);
    try {
      await page.waitForSelector("main[data-state=article]");
      await button(page, "PDF").click();
      await until(async () => (await control(host, "dialogs")).save.length > 0, "the save dialog");
      await settled(page);
      await button(page, "PDF").waitFor();
      assert.equal(await button(page, "PDF").isEnabled(), true);
      assert.equal(await page.locator("[data-export-lines]").innerText(), "");

      const pdf = path.join(out, "article.pdf");
      await control(host, "dialogs", { save: pdf, folder: out });
      await button(page, "PDF").click();
      // Heard as well as seen: the line is in a polite live region.
      await page.getByRole("status").getByText(`PDF saved to ${pdf}`).waitFor();
      await button(page, "Saved").waitFor();
      assert.equal(readFileSync(pdf).subarray(0, 4).toString(), "%PDF");

      await page.getByRole("button", { name: /^Images \(\d+\)$/ }).click();
      const line = page.getByText(/^\d+ images? saved to /);
      await line.waitFor();
      assert.ok((await line.innerText()).replace(/^\d+ images? saved to /, "").startsWith(out));

      // A character no font has: the PDF is saved, with the warning beside its line.
      const record = await call(host, "get_article_for_job", { jobId: job.id });
      const doc = JSON.parse(record.doc_json);
      doc.content.push({ type: "paragraph", content: [{ type: "text", text: "Launch day \u{1F680}" }] });
      await call(host, "save_article", { id: record.id, docJson: JSON.stringify(doc), reason: null });
      await page.getByRole("button", { name: /^(PDF|Saved)$/ }).first().click(); // the header's PDF button
      const warning = page.locator("[data-export-warning]");
      await warning.waitFor();
      assert.equal(await warning.innerText(), "Some characters could not be printed in the PDF and show as empty boxes.");
      await page.getByText(`PDF saved to ${pdf}`).waitFor();
    } finally {
      await close();
    }
  });

  it("opens Publish and Social posts as disclosures: the focus goes in, Escape closes and gives it back", async () => {
    const { page, close } = await editorPage(host, job.id);
    try {
      await page.waitForSelector("main[data-state=article]");
      for (const [name, other] of [
        ["Publish", "Social posts"],
        ["Social posts", "Publish"],
      ]) {
        const toggle = button(page, name);
        assert.equal(await toggle.getAttribute("aria-expanded"), "false", name);
        await toggle.focus();
        await page.keyboard.press("Enter");
        assert.equal(await toggle.getAttribute("aria-expanded"), "true", name);
        assert.equal(await button(page, other).getAttribute("aria-expanded"), "false", name);
        const panel = page.getByRole("region", { name });
        assert.equal(await panel.getAttribute("id"), await toggle.getAttribute("aria-controls"));
        // Once the panel has what it loads, the focus is still in it.
        await settled(page);
        assert.equal(await panel.evaluate((element) => element.contains(document.activeElement)), true, name);
        await page.keyboard.press("Tab");
        assert.equal(await panel.evaluate((element) => element.contains(document.activeElement)), true, name);
        await page.keyboard.press("Escape");
        await panel.waitFor({ state: "detached" });
        assert.equal(await toggle.getAttribute("aria-expanded"), "false", name);
        assert.equal(await toggle.evaluate((element) => element === document.activeElement), true, name);
      }
      // Pressed again, the toggle closes its panel.
      await button(page, "Publish").click();
      await button(page, "Publish").click();
      await page.locator("[data-panel]").waitFor({ state: "detached" });
    } finally {
      await close();
    }
  });

  it("copies the Markdown built from the document and the core's HTML", async () => {
    const record = await call(host, "get_article_for_job", { jobId: job.id });
    const src = JSON.parse(record.doc_json).content.find((node) => node.type === "videoFrame").attrs.src;
    const swap = (text) => text.replaceAll("frames/f00065000.jpg", src).replaceAll("frames/nested.jpg", src);
    await call(host, "save_article", { id: record.id, docJson: swap(fixtureDoc), reason: null });
    const { page, close } = await editorPage(host, job.id);
    try {
      await page.waitForSelector("main[data-state=article]");
      await button(page, "Markdown").click();
      await button(page, "Copied").waitFor();
      assert.equal(await page.locator("[data-header-actions] [role=status]").innerText(), "Copied");
      assert.deepEqual(await control(host, "clipboard"), { written: swap(golden), html: null });
      await button(page, "Markdown").waitFor();

      // The HTML is offered as HTML, for a rich editor to paste formatted, beside its source as
      // text, and carries its pictures inside: a pasted copy has no folder to find them in.
      await button(page, "HTML").click();
      await button(page, "Copied").waitFor();
      const html = await call(host, "export_article_html", { jobId: job.id, embedImages: true });
      assert.deepEqual(await control(host, "clipboard"), { written: html, html });
      assert.match(html, /<img src="data:image\/jpeg;base64,[A-Za-z0-9+/]+=*" alt="[^"]+"/);
      assert.doesNotMatch(html, /<img src="(?!data:)/);
      assert.equal(await page.locator("blockquote").count(), 1);
      assert.equal(await page.locator('a[href^="javascript"]').count(), 0);
    } finally {
      await close();
      await call(host, "save_article", { id: record.id, docJson: record.doc_json, reason: null });
    }
  });

  it("shows a document without top-level frames with no pictures to save", async () => {
    const record = await call(host, "get_article_for_job", { jobId: job.id });
    const doc = JSON.parse(record.doc_json);
    const frameless = { ...doc, content: doc.content.filter((node) => node.type !== "videoFrame") };
    await call(host, "save_article", { id: record.id, docJson: JSON.stringify(frameless), reason: null });
    const { page, close } = await editorPage(host, job.id);
    try {
      await page.waitForSelector("main[data-state=article]");
      assert.match(await page.locator("[data-meta]").innerText(), / · 0 frames$/);
      assert.equal(await page.getByRole("button", { name: /^Images/ }).count(), 0);
      assert.equal(await page.locator("[data-frame-list] li").count(), 0);
    } finally {
      await close();
      await call(host, "save_article", { id: record.id, docJson: record.doc_json, reason: null });
    }
  });

  it("copies Markdown that CommonMark reads as the HTML export reads, and draws the header and frames for any font", async () => {
    const record = await call(host, "get_article_for_job", { jobId: job.id });
    const src = JSON.parse(record.doc_json).content.find((node) => node.type === "videoFrame").attrs.src;
    const t = (text, ...marks) => ({ type: "text", text, marks });
    const p = (...content) => ({ type: "paragraph", content });
    const item = (text) => ({ type: "listItem", content: [p(t(text))] });
    const hostile = {
      type: "doc",
      content: [
        { type: "heading", attrs: { level: 1 }, content: [t("Title *with* stars")] },
        { type: "heading", attrs: { level: 9 }, content: [t("Deep heading #")] },
        p(t("1. not a list <img src=x onerror=alert(1)> a_b `c` ~d~ [e](javascript:f) & &amp; \\ end")),
        p(t("# not a heading")),
        p(t("Tip:", { type: "bold" }), t(" use "), t(" spaced ", { type: "italic" }), t("a [link]", { type: "link", attrs: { href: "https://example.com/a_(b)" } })),
        { type: "bulletList", content: [item("- dash"), item("> quote")] },
        { type: "orderedList", content: [item("2) two")] },
        { type: "blockquote", content: [p(t("> nested"))] },
        { type: "videoFrame", attrs: { src, alt: "[alt]", caption: "*not italic* <b>", timestampMs: 65_000 } },
      ],
    };
    await call(host, "save_article", { id: record.id, docJson: JSON.stringify(hostile), reason: null });
    const { page, close } = await editorPage(host, job.id);
    try {
      await page.waitForSelector("main[data-state=article]");
      await button(page, "Markdown").click();
      await button(page, "Copied").waitFor();
      const copied = (await control(host, "clipboard")).written;
      assert.match(copied, /^###### Deep heading \\#$/m);
      assert.doesNotMatch(copied, /^#{7}/m);
      const read = execFileSync("cmark", [], { input: copied, encoding: "utf8" });
      assert.doesNotMatch(read, /<img src="x"|<a href="javascript/);
      const exported = await call(host, "export_article_html", { jobId: job.id, embedImages: false });
      // What a reader sees: the text of each block, the tags aside.
      const seen = (html) =>
        page.evaluate((markup) => {
          const body = new DOMParser().parseFromString(markup, "text/html").body;
          for (const block of body.querySelectorAll("p, li, h1, h2, h3, h4, h5, h6, figcaption")) block.append(" ");
          return body.textContent.replace(/\s+/g, " ").trim();
        }, html);
      assert.equal(await seen(read), await seen(exported), copied);

      // One frame, in the singular; its time beside a drawn stopwatch.
      assert.match(await page.locator("[data-meta]").innerText(), / · 1 frame$/);
      const time = page.locator("figure [data-frame-time]");
      assert.equal(await time.innerText(), "1:05");
      assert.equal(await time.locator("svg[data-icon=timer]").count(), 1);
      assert.doesNotMatch(await page.locator("main").innerText(), /⏱/);

      // At the smallest window every header button keeps to one row and one line.
      await page.setViewportSize({ width: 1024, height: 700 });
      const boxes = await page.locator("[data-header-actions] button").evaluateAll((all) =>
        all.map((b) => ({ name: b.innerText, top: b.getBoundingClientRect().top, height: b.getBoundingClientRect().height })),
      );
      assert.ok(boxes.some((b) => b.name === "Publish"));
      for (const b of boxes) assert.deepEqual([b.name, b.top, b.height], [b.name, boxes[0].top, boxes[0].height]);
      await screenshot(page, "editor-1024x700");
    } finally {
      await close();
      await call(host, "save_article", { id: record.id, docJson: record.doc_json, reason: null });
    }
  });

  it("sets a right-to-left video title from the right in Recent and History, a Latin one from the left", async () => {
    const [real] = await call(host, "list_jobs");
    const hebrew = { ...real, id: "6f1c2a4e-8b3d-4c5e-9f60-718293a4b5c6", title: "אפליקציה לפתקים ולקישורים: Pinbox" };
    const jobs = [hebrew, real];
    const directions = (page) =>
      page.locator("[data-job-title]").evaluateAll((all) => all.map((el) => getComputedStyle(el).direction));
    const browser = await openBrowser(host);
    try {
      const { page } = browser;
      await answerCommand(page, "list_jobs", jobs);
      await page.goto(`${host.address}/`);
      await hydrated(page, "main[data-page=new-analysis]");
      await page.locator("[data-testid=recent-analyses] [data-job-title]").nth(1).waitFor();
      assert.deepEqual(await directions(page), ["rtl", "ltr"]);
      await page.goto(`${host.address}/history/`);
      await hydrated(page, "main[data-page=history]");
      await page.locator("[data-job-title]").nth(1).waitFor();
      assert.deepEqual(await directions(page), ["rtl", "ltr"]);
      await screenshot(page, "history-hebrew-title");
      await audit(page, "history hebrew title");
    } finally {
      await browser.close();
    }
  });

  it("sets an Arabic article right to left in the page and in the HTML export", async () => {
    const record = await call(host, "get_article_for_job", { jobId: job.id });
    const t = (text) => ({ type: "text", text });
    const p = (text) => ({ type: "paragraph", content: [t(text)] });
    // Each block opens with a Latin product name; the article language decides their direction.
    const arabic = {
      type: "doc",
      content: [
        { type: "heading", attrs: { level: 1 }, content: [t("Pinbox: تطبيق لتنظيم الملاحظات")] },
        p("Pinbox تطبيق مجاني يجمع الروابط والملاحظات."),
        { type: "bulletList", content: [{ type: "listItem", content: [p("Slack فقط للتكامل")] }] },
      ],
    };
    // Each block's direction, and the side of the article its text keeps to.
    const blocks = (root) =>
      root.evaluate((article) => {
        const box = article.getBoundingClientRect();
        return [...article.querySelectorAll("h1, p, li")].map((block) => {
          const range = document.createRange();
          range.selectNodeContents(block);
          const text = range.getBoundingClientRect();
          return [getComputedStyle(block).direction, box.right - text.right < text.left - box.left ? "right" : "left"];
        });
      });
    const fromTheRight = [["rtl", "right"], ["rtl", "right"], ["rtl", "right"]];
    await control(host, "store-article", { jobId: job.id, title: "Pinbox", language: "ar", docJson: JSON.stringify(arabic), words: 12 });
    // SEO texts that open with the Latin name, as the article's blocks do.
    const seo = {
      meta_title: "Pinbox: تطبيق مجاني للملاحظات",
      meta_description: "Pinbox يجمع الروابط والملاحظات في مكان واحد.",
      slug: "pinbox",
      keywords: ["Pinbox ملاحظات"],
    };
    const { page, leaks, close } = await editorPage(host, job.id, (page) => answerCommand(page, "get_article_seo", seo));
    try {
      await page.waitForSelector("main[data-state=article]");
      const article = page.locator("article[data-article]");
      assert.deepEqual([await article.getAttribute("lang"), await article.getAttribute("dir")], ["ar", "rtl"]);
      assert.deepEqual(await blocks(article), fromTheRight);
      const marks = (selector) =>
        page.locator(selector).evaluate((el) => [el.getAttribute("lang"), getComputedStyle(el).direction]);
      for (const selector of ["[data-seo-title]", "[data-seo-description]", "[data-seo-keywords]"])
        assert.deepEqual(await marks(selector), ["ar", "rtl"], selector);
      assert.equal(await page.locator("[data-seo-title]").innerText(), seo.meta_title);
      await screenshot(page, "editor-arabic");
      await audit(page, "editor arabic");

      // The HTML export is the article's element, marked the same, and a browser shows it from the right.
      const exported = await call(host, "export_article_html", { jobId: job.id, embedImages: false });
      assert.ok(exported.startsWith('<article lang="ar" dir="rtl">\n<h1>Pinbox: '), exported);
      const shown = await page.context().newPage();
      await shown.setContent(`<!doctype html><html><body style="width: 640px">${exported}</body></html>`);
      assert.deepEqual(await blocks(shown.locator("article")), fromTheRight);
      await screenshot(shown, "editor-arabic-html-export");
      assert.deepEqual(leaks, []);
    } finally {
      await close();
      await control(host, "store-article", {
        jobId: job.id,
        title: record.title,
        language: record.language,
        docJson: record.doc_json,
        words: record.word_count,
      });
    }
  });

  it("says the article file is missing when the PDF cannot be made", async () => {
    const { page, close } = await editorPage(host, job.id);
    try {
      await page.waitForSelector("main[data-state=article]");
      const dir = await call(host, "get_project_dir", { jobId: job.id });
      rmSync(path.join(dir, "article.json"));
      await button(page, "PDF").click();
      await page.getByText("The article file is missing. Generate the article again.").waitFor();
      assert.equal(await button(page, "PDF").isEnabled(), true);
      await screenshot(page, "editor-error");
    } finally {
      await close();
    }
  });

  it("shows the loading line, and the empty text for a job without an article", async () => {
    let release;
    const loading = await editorPage(host, job.id, async (p) => (release = await holdCommand(p, "get_article_for_job")));
    try {
      await loading.page.getByText("Loading article…").waitFor();
      await screenshot(loading.page, "editor-loading");
    } finally {
      release();
      await loading.close();
    }
    const empty = await editorPage(host, job.id, (p) => answerCommand(p, "get_article_for_job", null));
    try {
      await empty.page.waitForSelector("main[data-state=empty]");
      assert.equal(await empty.page.locator("main").innerText(), "No article yet. Analyse a video");
      assert.equal(await empty.page.getByRole("link", { name: "Analyse a video" }).getAttribute("href"), "/");
      await screenshot(empty.page, "editor-empty");
    } finally {
      await empty.close();
    }
  });
});
