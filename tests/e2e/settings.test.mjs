// The Settings page in Chromium against the test host: the defaults box
// writing to the real settings table, brand voices through the real
// commands, and WordPress sites and own websites against the WordPress and
// website fakes.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { call, control, hydrated, openBrowser, screenshot, startHost } from "./harness.mjs";
import { audit } from "./audit.mjs";
import { hold } from "./frame-helpers.mjs";
import { callCount, until } from "./pages.mjs";
import { chooseIn, colourOf, storedDefaults, websiteRequests, writeRawDefaults } from "./settings-helpers.mjs";

const dangerColour = "rgb(185, 28, 28)";
const greenColour = "rgb(22, 101, 52)";

describe("the Settings page", () => {
  let host;
  let browser;
  let page;
  const open = async () => {
    await page.goto(`${host.address}/settings`);
    await hydrated(page, "main[data-page=settings]");
  };
  const section = (name) => page.locator(`section[data-section=${name}]`);
  const combo = (label) => section("defaults").getByRole("combobox", { name: label, exact: true });
  const voiceRow = (name) => page.locator("[data-voice]").filter({ hasText: name });
  const addRow = (name) => section(name).locator("[data-row=add]");
  const fullDefaults = { target_words: 2500, density: "medium", ai_mode: "cloud", output_language: "en", video_language: "auto" };

  before(async () => {
    host = await startHost(["--wordpress", "--website"]);
    await call(host, "set_setting", { key: "setup_complete", valueJson: "true" });
    browser = await openBrowser(host);
    page = browser.page;
    // Tall enough for the whole scrolling page in one screenshot.
    await page.setViewportSize({ width: 1280, height: 3400 });
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("holds each box at Loading… until its data comes, then shows the empty page", async () => {
    const held = ["list_brand_voices", "list_export_targets"];
    for (const command of held) await control(host, "hold", { command });
    // The defaults are held in the browser: the frame's read of the setup flag goes through.
    const defaults = await hold(page, "/ipc/get_setting", (request) => request.postDataJSON()?.key === "defaults");
    await open();
    for (const name of ["defaults", "voices", "wordpress", "websites"]) {
      await section(name).getByText("Loading…").waitFor();
    }
    await screenshot(page, "settings-loading");
    for (const command of held) await control(host, "release", { command });
    await defaults.release();

    const labels = await page.locator("section[data-section] > h2").allInnerTexts();
    assert.deepEqual(labels.map((label) => label.toLowerCase()), [
      "updates",
      "defaults for new articles",
      "brand voice",
      "publish to wordpress (as many sites as you like)",
      "publish to your own websites (api, as many as you like)",
    ]);
    const shown = {
      "Article length": "In-depth (about 2,500 words)",
      "Write articles in": "English",
      "Video language": "Detect automatically",
      Screenshots: "Balanced (recommended)",
      "How Quillory writes": "Cloud",
    };
    for (const [label, text] of Object.entries(shown)) assert.equal(await combo(label).innerText(), text);
    await addRow("voices").getByText("Write every article in your brand voice").waitFor();
    await addRow("wordpress").getByText("Connect a WordPress site").waitFor();
    await addRow("websites").getByText("Publish to your own website").waitFor();
    await section("updates").getByRole("button").first().waitFor();
    await screenshot(page, "settings-empty");
  });

  it("one change stores all five fields, and two quick changes are both stored", async () => {
    await chooseIn(page, section("defaults"), "Screenshots", "Few");
    await until(async () => (await storedDefaults(host))?.density === "low", "the first write");
    assert.deepEqual(await storedDefaults(host), { ...fullDefaults, density: "low" });

    const writes = await callCount(host, "set_setting");
    await control(host, "hold", { command: "set_setting" });
    await chooseIn(page, section("defaults"), "Article length", "Short (about 600 words)");
    await chooseIn(page, section("defaults"), "How Quillory writes", "Hybrid");
    await until(async () => (await callCount(host, "set_setting")) === writes + 1, "the held write");
    await control(host, "release", { command: "set_setting" });
    await until(async () => (await storedDefaults(host))?.ai_mode === "hybrid", "the second write");
    assert.deepEqual(await storedDefaults(host), { ...fullDefaults, density: "low", target_words: 600, ai_mode: "hybrid" });
  });

  it("a stored length outside the list is added and chosen; unreadable defaults show the fall-backs and the next change mends them", async () => {
    await call(host, "set_setting", { key: "defaults", valueJson: JSON.stringify({ ...fullDefaults, target_words: 1800 }) });
    await open();
    assert.equal(await combo("Article length").innerText(), "1,800 words");
    await combo("Article length").click();
    const options = page.getByRole("option");
    assert.equal(await options.count(), 6);
    assert.equal(await options.last().innerText(), "1,800 words");
    assert.equal(await options.last().getAttribute("aria-selected"), "true");
    await page.keyboard.press("Escape");

    await writeRawDefaults(host, "{not json");
    await open();
    assert.equal(await combo("Article length").innerText(), "In-depth (about 2,500 words)");
    await chooseIn(page, section("defaults"), "Video language", "German (Deutsch)");
    await until(async () => {
      try {
        return (await storedDefaults(host))?.video_language === "de";
      } catch {
        return false;
      }
    }, "the mended defaults");
    assert.deepEqual(await storedDefaults(host), { ...fullDefaults, video_language: "de" });
  });

  it("a failed write shows its message under the box and keeps the stored choice", async () => {
    const message = "The settings could not be saved.";
    await control(host, "fail", { command: "set_setting", error: { kind: "internal", message } });
    await chooseIn(page, section("defaults"), "Screenshots", "Many");
    const error = section("defaults").locator("[data-error]");
    await error.getByText(message).waitFor();
    assert.equal(await colourOf(error), dangerColour);
    assert.equal(await combo("Screenshots").innerText(), "Balanced (recommended)");
    await screenshot(page, "settings-error-defaults");
  });

  it("the first voice becomes the default with eight of nine tones; a voice with only a sample reads Custom voice", async () => {
    await addRow("voices").getByRole("button", { name: "Create" }).click();
    const editor = addRow("voices").locator("[data-editor=voice]");
    await editor.getByLabel("Name").fill("Bakery");
    const tones = ["Friendly", "Professional", "Direct", "Warm", "Witty", "Authoritative", "Casual", "Inspirational", "Playful"];
    for (const tone of tones) await editor.getByRole("button", { name: tone, exact: true }).click();
    assert.equal(await editor.getByRole("button", { name: "Playful" }).getAttribute("aria-pressed"), "false");
    await editor.getByRole("button", { name: "Save brand voice" }).click();
    await voiceRow("Bakery").getByText("Default", { exact: true }).waitFor();
    assert.equal(await editor.count(), 0);
    const summary = tones.slice(0, 8).map((tone) => tone.toLowerCase()).join(", ");
    assert.equal(await voiceRow("Bakery").locator("[data-summary]").innerText(), summary);

    await addRow("voices").getByText("Add another brand voice").waitFor();
    await addRow("voices").getByRole("button", { name: "Create" }).click();
    await editor.getByLabel("Name").fill("Plain");
    await editor.getByLabel("A sample of your writing (best of all)").fill("x".repeat(6010));
    await editor.getByText("6010/6000").waitFor();
    await editor.getByRole("button", { name: "Save brand voice" }).click();
    await voiceRow("Plain").locator("[data-summary]").getByText("Custom voice").waitFor();
    assert.equal(await voiceRow("Plain").getByText("Default", { exact: true }).count(), 0);
    const { voices, default_id: defaultId } = await call(host, "list_brand_voices");
    assert.equal(voices.find((voice) => voice.name === "Plain").sample.length, 6000);
    assert.equal(defaultId, voices.find((voice) => voice.name === "Bakery").id);
  });

  it("shows the core's sentences in an editor that stays open, one editor at a time", async () => {
    await voiceRow("Bakery").getByRole("button", { name: "Edit" }).click();
    await voiceRow("Bakery").locator("[data-editor=voice]").waitFor();
    await addRow("voices").getByRole("button", { name: "Create" }).click();
    assert.equal(await page.locator("[data-editor=voice]").count(), 1);
    const editor = addRow("voices").locator("[data-editor=voice]");
    await editor.getByRole("button", { name: "Save brand voice" }).click();
    await editor.locator("[data-error]").getByText("Give the brand voice a name.").waitFor();
    await editor.getByLabel("Name").fill("Only a name");
    await editor.getByRole("button", { name: "Save brand voice" }).click();
    await editor
      .locator("[data-error]")
      .getByText("Describe the voice: add a tone, a description, words to use or avoid, or a writing sample.")
      .waitFor();
    assert.equal(await editor.getByLabel("Name").inputValue(), "Only a name");
    await screenshot(page, "settings-error-voice-editor");
    await audit(page, "settings error voice editor");
    await editor.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await page.locator("[data-editor=voice]").count(), 0);
  });

  it("deleting the default voice moves the mark to the first remaining one", async () => {
    await voiceRow("Bakery").getByRole("button", { name: "Delete" }).click();
    await voiceRow("Plain").getByText("Default", { exact: true }).waitFor();
    assert.equal(await voiceRow("Bakery").count(), 0);
    assert.equal(await voiceRow("Plain").getByRole("button", { name: "Make default" }).count(), 0);
  });

  describe("a WordPress site", () => {
    let base;
    const editor = () => section("wordpress").locator("[data-editor=wordpress]");
    const status = () => editor().locator("[data-status]");
    const openNew = async () => {
      await addRow("wordpress").getByRole("button", { name: "Connect" }).click();
      await editor().waitFor();
    };
    before(() => {
      base = `http://127.0.0.1:${host.ports.wordpress}`;
    });

    it("tests without a password, with the right one and with a wrong one", async () => {
      await openNew();
      await editor().getByLabel("Site address").fill(base);
      await editor().getByLabel("WordPress username").fill("editor");
      await editor().getByRole("button", { name: "Test" }).click();
      await status().getByText("Paste the application password to test the connection.").waitFor();
      assert.equal(await colourOf(status()), dangerColour);

      await editor().getByLabel("Application password").fill("abcdefgh");
      await editor().getByRole("button", { name: "Test" }).click();
      await status().getByText("Connected as Fake Editor.").waitFor();
      assert.equal(await status().getAttribute("data-status"), "neutral");

      await editor().getByLabel("Application password").fill("wrong-password");
      await editor().getByRole("button", { name: "Test" }).click();
      await status().getByText(/^WordPress did not accept the username or application password\./).waitFor();
      assert.equal(await colourOf(status()), dangerColour);
      await editor().getByRole("button", { name: "Cancel" }).click();
    });

    it("refuses plain http away from this computer, and lists a site saved without a name under its address", async () => {
      await openNew();
      await editor().getByLabel("Site address").fill("http://blog.example.com");
      await editor().getByLabel("WordPress username").fill("editor");
      await editor().getByLabel("Application password").fill("abcdefgh");
      await editor().getByRole("button", { name: "Save" }).click();
      await status().getByText(/^Use https:\/\/ for your site address\./).waitFor();
      assert.equal(await colourOf(status()), dangerColour);

      await editor().getByLabel("Site address").fill(base);
      await editor().getByRole("button", { name: "Save" }).click();
      const row = section("wordpress").locator("[data-target]");
      await row.getByText(base.replace("http://", ""), { exact: true }).waitFor();
      assert.equal(await editor().count(), 0);
      await row.getByText(`${base} · editor`).waitFor();
      await addRow("wordpress").getByText("Add another WordPress site").waitFor();
      await row.getByRole("button", { name: "Edit" }).click();
      assert.equal(await editor().getByLabel("Application password").getAttribute("placeholder"), "Password saved. Type to replace");
      assert.equal(await editor().getByLabel("Application password").inputValue(), "");
      await editor().getByRole("button", { name: "Test" }).click();
      await status().getByText("Connected as Fake Editor.").waitFor();
      await editor().getByRole("button", { name: "Cancel" }).click();
    });
  });

  describe("an own website", () => {
    let url;
    const editor = () => section("websites").locator("[data-editor=website]");
    const tick = (label) => editor().getByRole("checkbox", { name: label, exact: true });
    const fieldName = (from) => editor().locator(`[data-field=${from}] input[placeholder="field name"]`);
    before(() => {
      url = `http://127.0.0.1:${host.ports.website}/api/posts`;
    });

    it("a setup keeps the address and the token; no field chosen is refused; untick then tick moves the field to the end", async () => {
      await addRow("websites").getByRole("button", { name: "Connect" }).click();
      await editor().getByLabel("API address").fill(url);
      await editor().getByLabel("Secret").fill("tok-123");
      await editor().getByRole("button", { name: "Laravel", exact: true }).click();
      assert.equal(await editor().getByLabel("API address").inputValue(), url);
      assert.equal(await editor().getByLabel("Secret").inputValue(), "tok-123");
      assert.equal(await editor().getByRole("combobox", { name: "Images" }).innerText(), "As uploaded files (multipart)");
      assert.equal(await fieldName("content_html").inputValue(), "body");
      assert.equal(await tick("Word count").isChecked(), false);
      assert.equal(await fieldName("word_count").isDisabled(), true);
      assert.equal(await fieldName("word_count").inputValue(), "");
      assert.equal(await fieldName("word_count").evaluate((e) => getComputedStyle(e).opacity), "0.4");

      const ticked = editor().getByRole("checkbox", { checked: true });
      while ((await ticked.count()) > 0) await ticked.first().uncheck();
      await editor().getByRole("button", { name: "Save" }).click();
      await editor().locator("[data-error]").getByText("Choose at least one field to send, for example title and content.").waitFor();

      await editor().getByRole("button", { name: "Custom", exact: true }).click();
      await tick("URL slug").check();
      await fieldName("slug").fill("permalink");
      await tick("Title").uncheck();
      assert.equal(await fieldName("title").inputValue(), "");
      await tick("Title").check();
      assert.equal(await fieldName("title").inputValue(), "title");
    });

    it("sends the test article with its marker header and saves a target without a name under its host", async () => {
      await editor().getByRole("button", { name: "Send a test article" }).click();
      const result = editor().locator("[data-result]");
      // The sample is sent as a draft: the line says so, as publishing a draft does.
      await result.getByText(/^Worked \(201\)\. Saved as a draft\./).waitFor();
      assert.doesNotMatch(await result.innerText(), /Published/);
      assert.equal(await result.getAttribute("data-result"), "ok");
      assert.equal(await colourOf(result), greenColour);
      await result.getByText(/The test sends a sample article with the header X-Quillory-Test: 1\./).waitFor();
      const sent = (await websiteRequests(host)).filter((request) => request.path === "/api/posts");
      const headers = Object.fromEntries(Object.entries(sent.at(-1).headers).map(([name, value]) => [name.toLowerCase(), value]));
      assert.equal(headers["x-quillory-test"], "1");
      assert.equal(headers.authorization, "Bearer tok-123");
      assert.deepEqual(Object.keys(JSON.parse(sent.at(-1).body)).sort(), ["content", "permalink", "title"]);

      await editor().getByRole("button", { name: "Save" }).click();
      const row = section("websites").locator("[data-target]");
      await row.getByText(`127.0.0.1:${host.ports.website}`, { exact: true }).waitFor();
      await row.getByText(url, { exact: true }).waitFor();
      const [saved] = (await call(host, "list_export_targets")).filter((target) => target.kind === "website");
      assert.deepEqual(JSON.parse(saved.config_json).fields, [
        { from: "content_html", to: "content" },
        { from: "slug", to: "permalink" },
        { from: "title", to: "title" },
      ]);
    });

    it("a refused login is the result line in the danger colour, and the editor shows what it holds", async () => {
      const row = section("websites").locator("[data-target]");
      await row.getByRole("button", { name: "Edit" }).click();
      assert.equal(await editor().getByLabel("Secret").getAttribute("placeholder"), "Saved. Type to replace it");
      assert.equal(await editor().getByLabel("API address").inputValue(), url);
      await editor().getByLabel("API address").fill(url.replace("/api/posts", "/api/refused"));
      await editor().getByLabel("Secret").fill("tok-123");
      const tests = await callCount(host, "test_website_target");
      await editor().getByRole("button", { name: "Send a test article" }).click();
      const result = editor().locator("[data-result=refused]");
      await result.getByText(/^The website did not accept the login\./).waitFor();
      assert.equal(await colourOf(result), dangerColour);
      assert.equal(await editor().locator("[data-error]").count(), 0);
      assert.equal(await callCount(host, "test_website_target"), tests + 1);
      await screenshot(page, "settings-error-website-test");

      await editor().getByLabel("API address").fill(url);
      await editor().getByRole("button", { name: "Send a test article" }).click();
      await editor().locator("[data-result=ok]").waitFor();
      await editor().getByRole("button", { name: "Next.js example" }).click();
      await editor().locator("[data-example=nextjs]").getByText(/QUILLORY_TOKEN/).waitFor();
      await editor().getByRole("button", { name: "Laravel example" }).click();
      assert.equal(await editor().locator("[data-example]").getAttribute("data-example"), "laravel");
      await section("voices").getByText("Plain").waitFor();
      await section("wordpress").locator("[data-target]").waitFor();
      await screenshot(page, "settings-full");
      await audit(page, "settings full");
      await editor().getByRole("button", { name: "Laravel example" }).click();
      assert.equal(await editor().locator("[data-example]").count(), 0);
    });

    it("removes targets at once", async () => {
      await section("websites").getByRole("button", { name: "Cancel" }).click();
      await section("websites").locator("[data-target]").getByRole("button", { name: "Remove" }).click();
      await addRow("websites").getByText("Publish to your own website").waitFor();
      await section("wordpress").locator("[data-target]").getByRole("button", { name: "Remove" }).click();
      await addRow("wordpress").getByText("Connect a WordPress site").waitFor();
      assert.deepEqual(await call(host, "list_export_targets"), []);
    });
  });
});
