// The New Analysis page in Chromium against the test host with the real
// core: the job each press creates, read back from its row; the keyword
// check against the scripted model; the core's refusals; window drops,
// the clipboard and the video search through the host's controls.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  answer,
  callCount,
  calledSince,
  choose,
  dropUntil,
  importFile,
  openPage,
  screenshotPage,
  submitAndRead,
  submitButton,
} from "./analysis-helpers.mjs";
import { call, control, hydrated, openBrowser, screenshot, settled, startHost } from "./harness.mjs";
import { hold } from "./frame-helpers.mjs";
import { until } from "./pages.mjs";

const link = "http://127.0.0.1:9/talk";
const hint = "The article is written in";

describe("the New Analysis page with a cloud provider", () => {
  let host;
  let browser;
  let page;
  let folder;
  let video;
  before(async () => {
    host = await startHost(["--scripted-model", "--model-hub"]);
    await call(host, "set_setting", { key: "setup_complete", valueJson: "true" });
    folder = mkdtempSync(path.join(tmpdir(), "quillory-analysis-"));
    video = path.join(folder, "talk.mp4");
    writeFileSync(video, "not really a video");
    browser = await openBrowser(host);
    page = browser.page;
  });
  after(async () => {
    assert.deepEqual(browser.violations, []);
    assert.deepEqual(browser.leaks, []);
    await browser.close();
    await host.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  const ownVideo = async () => {
    await openPage(host, page);
    await answer(page, "yes");
    await importFile(host, page, video);
  };
  const someoneElses = async (text = link) => {
    await openPage(host, page);
    await answer(page, "no");
    await page.getByLabel("Video link").fill(text);
  };
  const customize = () => page.getByTestId("customize").click();

  it("blocks the button until the question is answered", async () => {
    await openPage(host, page);
    await page.getByLabel("Video link").waitFor({ state: "detached" });
    assert.equal(await submitButton(page).innerText(), "Answer “Is this your own video?” first");
    assert.equal(await submitButton(page).isDisabled(), true);
    await screenshotPage(page, "new-analysis-empty");
    await answer(page, "no");
    await page.getByLabel("Video link").fill("www.example.test/talk");
    assert.equal(await submitButton(page).innerText(), "Paste the video link first");
  });

  it("shows one source at a time, the one the job runs", async () => {
    const field = page.getByLabel("Video link");
    const importButton = page.getByTestId("import-file");
    // A link typed after the file lets go of the file.
    await ownVideo();
    await field.fill(`  ${link} `);
    await importButton.getByText("Import your video file").waitFor();
    assert.equal(await importButton.getByText("talk.mp4").count(), 0);
    assert.equal((await submitAndRead(host, page)).source, link);
    // A file chosen after the link empties the field.
    await openPage(host, page);
    await answer(page, "yes");
    await field.fill(link);
    await importFile(host, page, video);
    assert.equal(await field.inputValue(), "");
    let sent = await submitAndRead(host, page);
    assert.deepEqual([sent.source, sent.own_video], [video, true]);
    // Text that is no link leaves the file chosen, and the file is sent.
    await ownVideo();
    await field.fill("not a link");
    await importButton.getByText("talk.mp4").waitFor();
    sent = await submitAndRead(host, page);
    assert.equal(sent.source, video);
  });

  it("sends the length as a bounded whole number", async () => {
    for (const [typed, words] of [
      ["", 2500],
      ["0", 2500],
      ["50", 300],
      ["99999", 6000],
      ["1234.9", 1234],
    ]) {
      await someoneElses();
      await page.getByLabel("Words").fill(typed);
      assert.equal((await submitAndRead(host, page)).target_words, words, typed);
    }
    // A number field takes no letters: the stored defaults bring that text in.
    await call(host, "set_setting", { key: "defaults", valueJson: JSON.stringify({ target_words: "12abc" }) });
    await someoneElses();
    assert.equal((await submitAndRead(host, page)).target_words, 300);
    await call(host, "set_setting", { key: "defaults", valueJson: "{}" });
  });

  it("shows Custom length for a typed length until a preset is chosen", async () => {
    await someoneElses();
    await page.getByLabel("Words").fill("1800");
    assert.equal(await page.locator("#len").innerText(), "Custom length");
    await choose(page, "len", "Medium · about 1,200 words");
    assert.equal(await page.getByLabel("Words").inputValue(), "1200");
    await page.locator("#len").click();
    assert.equal(await page.getByRole("option", { name: "Custom length" }).count(), 0);
    await page.keyboard.press("Escape");
  });

  it("with the article in the video's language, translates nothing and sends no languages", async () => {
    await someoneElses();
    await choose(page, "olang", "Same as the video");
    await customize();
    assert.equal(await page.getByText(hint).count(), 0);
    const since = await callCount(host);
    await page.locator("#kw").fill("coaching tools");
    await page.getByRole("heading", { name: "Analyse a video" }).click();
    const sent = await submitAndRead(host, page);
    assert.ok(!(await control(host, "calls")).slice(since).includes("translate_keyword"));
    assert.equal(sent.focus_keyword, "coaching tools");
    assert.equal(sent.keyword_language, null);
    assert.equal(sent.output_language, null);
  });

  it("sends nothing of the screenshots once the answer is switched to no", async () => {
    await ownVideo();
    await page.getByText("Have AI create the images").click();
    await answer(page, "no");
    await page.getByLabel("Video link").fill(link);
    const sent = await submitAndRead(host, page);
    assert.deepEqual([sent.ai_images, sent.hide_faces, sent.screenshot_prompt], [false, "off", null]);
  });

  it("marks the customization, and sends face hiding off with the trimmed also-hide text", async () => {
    await ownVideo();
    const toggle = page.getByTestId("customize");
    assert.equal(await toggle.innerText(), "+ Customize the text and screenshots  ·  customized");
    await customize();
    await choose(page, "hide", "Keep the screenshots as they are");
    await page.getByLabel("Also hide").fill("  the email address  ");
    await customize();
    assert.equal(
      await toggle.innerText(),
      "+ Customize the text and screenshots  ·  customized  ·  presenter visible in screenshots",
    );
    const sent = await submitAndRead(host, page);
    assert.deepEqual([sent.hide_faces, sent.screenshot_prompt], ["off", "the email address"]);
  });

  it("offers first person for an SEO article only, keeping the tick", async () => {
    await ownVideo();
    const box = page.getByLabel("Write it as me, in the first person (for my own video)");
    await box.check();
    await page.getByRole("radio", { name: /Course lesson/ }).click();
    assert.equal(await box.count(), 0);
    await page.getByRole("radio", { name: /SEO blog article/ }).click();
    assert.equal(await box.isChecked(), true);
    await page.getByRole("radio", { name: /Course lesson/ }).click();
    const sent = await submitAndRead(host, page);
    assert.equal(sent.first_person, false);
    assert.equal(sent.content_type, "course");
  });

  it("ignores a stored content type outside the list and takes a stored face hiding", async () => {
    await openPage(host, page, { "quillory.contentType": "essay", "quillory.hideFaces": "logo" });
    await page.getByRole("radio", { name: /SEO blog article/ }).waitFor();
    assert.equal(await page.getByRole("radio", { name: /SEO blog article/ }).getAttribute("aria-checked"), "true");
    await answer(page, "yes");
    await customize();
    assert.equal(await page.locator("#hide").innerText(), "Cover the presenter with the Quillory logo");
  });

  describe("the keyword check", () => {
    // The core strips quotation marks from the model's answer, so a quoted keyword comes back changed.
    const quoted = '"coaching tools"';
    const keywordInGerman = async (keyword) => {
      await someoneElses();
      await customize();
      await page.locator("#kw").fill(keyword);
      await choose(page, "olang", "German (Deutsch)");
      await page.getByText("Translating the keyword…").waitFor({ state: "detached" });
    };

    it("stops at a different translation, and the second press sends it with its language", async () => {
      await keywordInGerman(quoted);
      assert.match(await page.getByText(hint).innerText(), /German \(Deutsch\)/);
      await submitButton(page).click();
      await page.getByTestId("keyword-proposal").waitFor();
      assert.equal(await submitButton(page).innerText(), "Keyword checked: Generate");
      assert.equal(await page.locator("#kw-tr").inputValue(), "coaching tools");
      assert.equal(new URL(page.url()).pathname, "/");
      const sent = await submitAndRead(host, page);
      assert.deepEqual([sent.focus_keyword, sent.keyword_language], ["coaching tools", "de"]);
    });

    it("after Use my original keyword instead, sends the typed keyword untagged", async () => {
      await keywordInGerman(quoted);
      await submitButton(page).click();
      await page.getByRole("button", { name: "Use my original keyword instead" }).click();
      const sent = await submitAndRead(host, page);
      assert.deepEqual([sent.focus_keyword, sent.keyword_language], [quoted, null]);
    });

    it("proposes nothing for a case-only difference and sends the language", async () => {
      await page.route("**/ipc/translate_keyword", (route) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify("  Coaching TOOLS ") }),
      );
      try {
        await keywordInGerman("coaching tools");
        const sent = await submitAndRead(host, page);
        assert.deepEqual([sent.focus_keyword, sent.keyword_language], ["coaching tools", "de"]);
      } finally {
        await page.unroute("**/ipc/translate_keyword");
      }
    });

    it("on a failed translation says so and creates the job in the same press", async () => {
      await keywordInGerman("coaching tools");
      await control(host, "fail", { command: "translate_keyword", error: { kind: "invalid_state", message: "down" } });
      await page.locator("#kw").fill("client portal");
      await page.getByRole("heading", { name: "Analyse a video" }).click();
      await page.getByText("The keyword could not be translated, so it is used as you typed it.").waitFor();
      let sent = await submitAndRead(host, page);
      assert.deepEqual([sent.focus_keyword, sent.keyword_language], ["client portal", null]);

      // Failing during the press itself.
      await keywordInGerman("coaching tools");
      await control(host, "fail", { command: "translate_keyword", error: { kind: "invalid_state", message: "down" } });
      await choose(page, "olang", "French (Français)");
      sent = await submitAndRead(host, page);
      assert.deepEqual([sent.focus_keyword, sent.keyword_language, sent.output_language], ["coaching tools", null, "fr"]);
    });

    it("drops an answer that arrives after the keyword was edited", async () => {
      await someoneElses();
      await choose(page, "olang", "German (Deutsch)");
      await customize();
      await control(host, "hold", { command: "translate_keyword" });
      const since = await callCount(host);
      await page.locator("#kw").fill(quoted);
      await page.getByRole("heading", { name: "Analyse a video" }).click();
      await calledSince(host, "translate_keyword", since);
      await page.locator("#kw").fill('"coaching"');
      await control(host, "release", { command: "translate_keyword" });
      await page.getByText("Translating the keyword…").waitFor({ state: "detached" });
      await settled(page);
      assert.equal(await page.getByTestId("keyword-proposal").count(), 0);
    });
  });

  it("imports the first video of a window drop, keeps it on a drop without one, and names a backslash path by its end", async () => {
    await openPage(host, page);
    await answer(page, "yes");
    const button = page.getByTestId("import-file");
    await dropUntil(host, page, ["/videos/notes.txt", "/videos/Talk.MOV"], async () =>
      (await button.innerText()).includes("Talk.MOV"),
    );
    await control(host, "drag", { type: "drop", paths: ["/videos/notes.txt"], position: null });
    await page.getByText("That is not a video file. Choose an .mp4, .mov, .mkv or .webm file.").waitFor();
    assert.match(await button.innerText(), /Talk\.MOV/);
    await screenshotPage(page, "new-analysis-not-a-video");
    await control(host, "drag", { type: "drop", paths: ["C:\\Users\\me\\Videos\\clip.mp4"], position: null });
    await button.getByText("clip.mp4", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Remove the file" }).click();
    await button.getByText("Import your video file").waitFor();
  });

  it("takes the first line of dragged link text", async () => {
    await openPage(host, page);
    await answer(page, "no");
    const transfer = await page.evaluateHandle(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "  https://vimeo.com/1\nhttps://vimeo.com/2");
      return data;
    });
    await page.getByTestId("link-field").dispatchEvent("drop", { dataTransfer: transfer });
    assert.equal(await page.getByLabel("Video link").inputValue(), "https://vimeo.com/1");
    assert.equal(await page.getByTestId("link-field").locator("svg[data-icon=vimeo]").count(), 1);
  });

  it("offers a copied link until dismissed, and not one already in the field", async () => {
    const banner = page.getByTestId("clipboard-banner");
    const refocus = () => page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await control(host, "clipboard", { text: "https://www.youtube.com/watch?v=aaaa" });
    await openPage(host, page);
    await answer(page, "no");
    await banner.getByText("https://www.youtube.com/watch?v=aaaa").waitFor();
    await page.getByRole("button", { name: "Dismiss" }).click();
    await refocus();
    await settled(page);
    assert.equal(await banner.count(), 0);

    await control(host, "clipboard", { text: "https://www.youtube.com/watch?v=bbbb" });
    await refocus();
    await banner.waitFor();
    await page.getByLabel("Video link").fill("https://www.youtube.com/watch?v=bbbb");
    // The banner goes once the page has rendered the field's new text.
    await banner.waitFor({ state: "detached" });

    await control(host, "clipboard", { text: "https://www.youtube.com/watch?v=cccc" });
    await page.getByLabel("Video link").fill("https://www.youtube.com/watch?v=cccc");
    await refocus();
    await settled(page);
    assert.equal(await banner.count(), 0);

    await control(host, "clipboard", { text: "https://www.youtube.com/watch?v=dddd" });
    await refocus();
    await page.getByRole("button", { name: "Use this link" }).click();
    assert.equal(await page.getByLabel("Video link").inputValue(), "https://www.youtube.com/watch?v=dddd");
    await control(host, "clipboard", { text: null });
  });

  it("refuses a search of 201 characters and opens one of 200", async () => {
    await openPage(host, page);
    await answer(page, "no");
    const search = page.getByLabel("Search for a video");
    await search.fill("a".repeat(201));
    await page.getByRole("button", { name: "Search", exact: true }).click();
    await page.getByText("That search is too long.").waitFor();
    const openedBefore = (await control(host, "opened")).length;
    await search.fill("a".repeat(200));
    await page.getByRole("button", { name: "Search", exact: true }).click();
    await page.getByText("That search is too long.").waitFor({ state: "detached" });
    const opened = await until(async () => {
      const now = await control(host, "opened");
      return now.length > openedBefore && now;
    }, "the search opened in the browser");
    assert.ok(opened.at(-1).endsWith(`/results?search_query=${"a".repeat(200)}`), opened.at(-1));
    await screenshotPage(page, "new-analysis-no-branch");
  });

  it("shows four recent rows, newest first, with the customization, a proposal and a model download", async () => {
    for (let i = 0; i < 6; i++) await call(host, "create_job", { input: { source: video, options: { ai_mode: "cloud", format: "long_form", style: "tutorial", density: "medium", language: null, output_language: null, model: null, own_video: true } } });
    const newest = (await call(host, "list_jobs")).slice(0, 4).map((job) => job.id);
    await ownVideo();
    const rows = page.getByTestId("recent-analyses").locator("[data-job-id]");
    await rows.nth(3).waitFor();
    assert.equal(await rows.count(), 4);
    assert.deepEqual(await rows.evaluateAll((all) => all.map((row) => row.dataset.jobId)), newest);

    await choose(page, "mode", /^Hybrid/);
    // The hub may already be serving the recommended model's download.
    const notice = page.getByTestId("vision-notice");
    const start = notice.getByRole("button", { name: /^Download |^Resume download$|^Stop$/ });
    if ((await start.innerText()) !== "Stop") await start.click();
    await notice.getByRole("button", { name: "Stop" }).waitFor();
    await page.getByText(/ GB of .* GB \(\d+%\)/).waitFor();
    await customize();
    await page.locator("#kw").fill('"coaching tools"');
    await choose(page, "olang", "German (Deutsch)");
    await submitButton(page).click();
    await page.getByTestId("keyword-proposal").waitFor();
    await screenshotPage(page, "new-analysis-full");
    await notice.getByRole("button", { name: "Stop" }).click();
    await notice.getByRole("button", { name: /^Resume download$|^Download / }).waitFor();
  });
});

describe("the New Analysis page without a cloud provider or writing model", () => {
  let host;
  let browser;
  let page;
  before(async () => {
    // The scripted model brings the speech model; without its provider no cloud AI is set up.
    host = await startHost(["--scripted-model"]);
    await call(host, "set_setting", { key: "setup_complete", valueJson: "true" });
    await call(host, "remove_provider", { id: "scripted" });
    browser = await openBrowser(host);
    page = browser.page;
  });
  after(async () => {
    await browser.close();
    await host.stop();
  });

  it("shows the loading state while its queries are held", async () => {
    const held = ["list_brand_voices", "list_local_models", "list_jobs"];
    for (const command of held) await control(host, "hold", { command });
    // Settings are held in the browser: the frame's read of the setup flag goes through.
    const settings = await hold(page, "/ipc/get_setting", (request) => request.postDataJSON()?.key !== "setup_complete");
    await page.goto(`${host.address}/`);
    await hydrated(page, "main[data-page=new-analysis]");
    await settled(page, { except: [...held, "get_setting"] });
    assert.equal(await page.getByText("Your analyses will show up here.").count(), 0);
    await screenshotPage(page, "new-analysis-loading");
    for (const command of held) await control(host, "release", { command });
    await settings.release();
    await page.getByText("Your analyses will show up here.").waitFor();
  });

  it("shows the core's refusals unchanged, beside the button and in sight", async () => {
    for (const [width, height] of [
      [1280, 860],
      [1024, 700],
    ]) {
      await page.setViewportSize({ width, height });
      await openPage(host, page);
      await answer(page, "no");
      await page.getByLabel("Video link").fill(link);
      await submitButton(page).click();
      const error = page.getByTestId("create-error");
      await error.waitFor();
      assert.equal(
        await error.innerText(),
        "No cloud AI provider is set up. Add one under AI Models, or switch to Local mode. (Cloud mode needs a cloud AI provider.)",
      );
      // Inside the window, and right above the button it answers.
      const shown = await error.boundingBox();
      const button = await submitButton(page).boundingBox();
      assert.ok(shown.y >= 0 && shown.y + shown.height <= height, `${width}×${height}: the refusal at ${shown.y}`);
      assert.ok(shown.y + shown.height <= button.y && button.y - (shown.y + shown.height) <= 24, `${width}×${height}`);
      assert.equal(
        await error.evaluate((element) => document.elementFromPoint(element.getBoundingClientRect().x + 4, element.getBoundingClientRect().y + 4) === element),
        true,
      );
      await screenshot(page, `new-analysis-refusal-${width}x${height}`);
    }
    await page.setViewportSize({ width: 1280, height: 720 });
    await choose(page, "mode", /^Local/);
    await submitButton(page).click();
    await page
      .getByText(
        "Local mode needs a writing model on your computer, and none is installed yet. Download one under AI Models, or switch to Cloud mode.",
      )
      .waitFor();
    assert.equal(new URL(page.url()).pathname, "/");
  });
});
