// The window by keyboard alone and for a screen reader, in Chromium
// against the test host: the skip link, the radio groups, the disclosures
// of Settings, the language list's type-ahead and the start page's road
// from the link field to its button; each state also passes the audit.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { answer, openPage, submitButton } from "./analysis-helpers.mjs";
import { audit } from "./audit.mjs";
import { call, hydrated, openBrowser, startHost } from "./harness.mjs";
import { until } from "./pages.mjs";
import { storedDefaults } from "./settings-helpers.mjs";

const link = "http://127.0.0.1:9/talk";

describe("the window by keyboard", () => {
  let host;
  let browser;
  let page;
  before(async () => {
    host = await startHost(["--scripted-model"]);
    await call(host, "set_setting", { key: "setup_complete", valueJson: "true" });
    browser = await openBrowser(host);
    page = browser.page;
  });
  after(async () => {
    assert.deepEqual(browser.violations, []);
    assert.deepEqual(browser.leaks, []);
    await browser.close();
    await host.stop();
  });

  const open = async (route, main) => {
    await page.goto(`${host.address}${route}`);
    await hydrated(page, `main[data-page=${main}]`);
  };
  // What has the focus: its accessible name as a user hears it, roughly.
  const focused = () =>
    page.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) return "";
      return element.getAttribute("aria-label") || element.id || element.textContent.trim().slice(0, 60);
    });
  const isFocused = (locator) => locator.evaluate((element) => element === document.activeElement);
  const tabs = async (count) => {
    for (let i = 0; i < count; i++) await page.keyboard.press("Tab");
  };

  it("starts each page with a link that skips the sidebar, keeping the address", async () => {
    for (const [route, main] of [
      ["/", "new-analysis"],
      ["/settings", "settings"],
    ]) {
      await open(route, main);
      await tabs(1);
      const skip = page.getByRole("link", { name: "Skip to content" });
      assert.equal(await isFocused(skip), true, route);
      // Shown while it has the focus.
      assert.ok((await skip.boundingBox()).width > 40, route);
      await page.keyboard.press("Enter");
      assert.equal(await focused(), "content");
      await tabs(1);
      assert.equal(await page.evaluate(() => document.activeElement.closest("main") !== null), true, route);
      assert.equal(new URL(page.url()).hash, "");
    }
  });

  it("chooses among cards as a radio group: one Tab stop, Enter, and arrows that wrap", async () => {
    await openPage(host, page);
    const own = page.getByRole("radiogroup", { name: "Is this your own video?" }).getByRole("radio");
    // Unanswered, the first card is the group's one stop.
    assert.deepEqual(await own.evaluateAll((all) => all.map((radio) => radio.tabIndex)), [0, -1]);
    await own.first().focus();
    await page.keyboard.press("Enter");
    await page.getByTestId("import-file").waitFor();
    assert.equal(await own.first().getAttribute("aria-checked"), "true");
    await page.keyboard.press("ArrowRight");
    await page.getByLabel("Video link").waitFor();
    assert.deepEqual(await own.evaluateAll((all) => all.map((radio) => radio.getAttribute("aria-checked"))), ["false", "true"]);
    assert.equal(await isFocused(own.nth(1)), true);
    await page.keyboard.press("ArrowDown");
    assert.equal(await own.first().getAttribute("aria-checked"), "true");
    await page.keyboard.press("ArrowUp");
    assert.equal(await own.nth(1).getAttribute("aria-checked"), "true");
    // Tab leaves the group for what follows it.
    await tabs(1);
    assert.equal(await focused(), "Video link");

    const kinds = page.getByRole("radiogroup", { name: "What do you want to make?" }).getByRole("radio");
    const chosen = await kinds.evaluateAll((all) => all.findIndex((radio) => radio.getAttribute("aria-checked") === "true"));
    const stops = await kinds.evaluateAll((all) => all.map((radio) => radio.tabIndex));
    assert.deepEqual(stops, stops.map((_, i) => (i === chosen ? 0 : -1)));
    await kinds.nth(chosen).focus();
    await page.keyboard.press("ArrowLeft");
    const count = await kinds.count();
    assert.equal(await kinds.nth((chosen - 1 + count) % count).getAttribute("aria-checked"), "true");
  });

  it("moves the AI mode on the Models page and in the wizard with the arrows, storing the choice", async () => {
    await open("/models", "models");
    const modes = page.getByRole("radiogroup", { name: "AI mode for new articles" }).getByRole("radio");
    const before = (await storedDefaults(host))?.ai_mode;
    await page.locator("[data-card][aria-checked=true]").focus();
    const from = await page.locator("[data-card][aria-checked=true]").getAttribute("data-card");
    await page.keyboard.press("ArrowDown");
    // Checked once the stored choice comes back.
    const moved = page.locator(`[data-card][aria-checked=true]:not([data-card=${from}])`);
    await moved.waitFor();
    const to = await moved.getAttribute("data-card");
    assert.equal(await isFocused(page.locator(`[data-card=${to}]`)), true);
    await until(async () => (await storedDefaults(host))?.ai_mode === to, `the stored mode ${to} (was ${before})`);
    assert.equal(await modes.count(), 3);

    await open("/setup", "setup");
    await page.locator("button[data-main]").click();
    const wizard = page.getByRole("radiogroup", { name: "AI mode" });
    await wizard.waitFor();
    await page.locator("[data-mode][aria-checked=true]").focus();
    for (const [key, mode, sizes] of [
      ["ArrowDown", "hybrid", true],
      ["ArrowDown", "cloud", false],
      ["ArrowDown", "local", true],
      ["ArrowUp", "cloud", false],
    ]) {
      await page.keyboard.press(key);
      assert.equal(await page.locator("[data-mode][aria-checked=true]").getAttribute("data-mode"), mode, key);
      assert.equal(await page.getByRole("radiogroup", { name: "Model size" }).count(), sizes ? 1 : 0, mode);
    }
    await page.keyboard.press("ArrowUp");
    const size = page.getByRole("radiogroup", { name: "Model size" });
    await size.locator("[aria-checked=true]").focus();
    const firstSize = await size.locator("[aria-checked=true]").getAttribute("data-size");
    await page.keyboard.press("ArrowRight");
    assert.notEqual(await size.locator("[aria-checked=true]").getAttribute("data-size"), firstSize);
    await audit(page, "setup step2 hybrid");
  });

  it("opens each Settings editor with the focus in it; Escape and Cancel close it and give the focus back", async () => {
    await open("/settings", "settings");
    for (const [box, name] of [
      ["wordpress", "Connect"],
      ["website", "Connect"],
      ["voices", "Create"],
    ]) {
      const opener = page.locator(`[data-box=${box}] [data-row=add]`).getByRole("button", { name, exact: true });
      assert.equal(await opener.getAttribute("aria-expanded"), "false", box);
      await opener.focus();
      await page.keyboard.press("Enter");
      assert.equal(await opener.getAttribute("aria-expanded"), "true", box);
      const area = page.locator(`#${await opener.getAttribute("aria-controls")}`);
      assert.equal(await area.evaluate((element) => element.contains(document.activeElement)), true, box);
      assert.notEqual(await page.evaluate(() => document.activeElement.tagName), "DIV", box);
      if (box === "website") {
        // Escape in an open list closes the list alone.
        await area.getByRole("combobox", { name: "Images" }).focus();
        await page.keyboard.press("Enter");
        await page.getByRole("listbox").waitFor();
        await audit(page, "settings website editor with a list open");
        await page.keyboard.press("Escape");
        await page.getByRole("listbox").waitFor({ state: "detached" });
        assert.equal(await opener.getAttribute("aria-expanded"), "true", box);
      }
      await page.keyboard.press("Escape");
      await area.waitFor({ state: "detached" });
      assert.equal(await isFocused(opener), true, box);

      await opener.click();
      await area.getByRole("button", { name: "Cancel" }).click();
      await area.waitFor({ state: "detached" });
      assert.equal(await isFocused(opener), true, box);
    }
  });

  it("finds a language by typing its first letters, open or closed", async () => {
    await openPage(host, page);
    await answer(page, "no");
    const language = page.locator("#olang");
    const active = () =>
      page.evaluate(() => {
        const list = document.querySelector("[role=listbox]");
        return list && document.getElementById(list.getAttribute("aria-activedescendant"))?.textContent;
      });
    await language.focus();
    await page.keyboard.type("ge");
    await until(async () => (await active()) === "German (Deutsch)", "German active");
    // The open list stays inside the page's landmark.
    assert.equal(await page.evaluate(() => document.querySelector("[role=listbox]").closest("main") !== null), true);
    await page.keyboard.press("Enter");
    assert.equal(await language.innerText(), "German (Deutsch)");
    assert.equal(await isFocused(language), true);
    // A letter repeated steps through the languages it starts.
    await page.keyboard.type("ss");
    assert.equal(await active(), "Swedish (Svenska)");
    await page.keyboard.press("Escape");
    assert.equal(await language.innerText(), "German (Deutsch)");
  });

  it("submits with Enter in the link field, and reaches the button in a short Tab order", async () => {
    await openPage(host, page);
    await answer(page, "no");
    const field = page.getByLabel("Video link");
    await field.fill(link);
    await page.getByTestId("customize").click();
    await audit(page, "new analysis, someone else's video, customization open");
    await page.getByTestId("customize").click();
    await field.focus();
    const stops = [];
    while (!(await isFocused(submitButton(page))) && stops.length < 40) {
      await tabs(1);
      stops.push(await focused());
    }
    assert.ok(stops.length <= 14, `${stops.length} stops: ${stops.join(" | ")}`);

    await field.focus();
    await page.keyboard.press("Enter");
    await page.waitForURL((url) => /^\/queue\/?$/.test(url.pathname));
    const job = await call(host, "get_job", { id: new URL(page.url()).searchParams.get("id") });
    assert.equal(job.source_url, link);
  });
});
