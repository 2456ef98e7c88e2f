// The Models page in Chromium against the test host: the mode cards, the
// local models downloading from the model hub fake, and the provider rows
// connecting to the OpenAI-style fake as an OpenAI-compatible server.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { call, control, hydrated, openBrowser, screenshot, settled, startHost } from "./harness.mjs";
import { audit } from "./audit.mjs";
import { callCount, settingsRows, until } from "./pages.mjs";

describe("the Models page", () => {
  let host;
  let browser;
  let page;
  let fakeBase;
  const open = async () => {
    await page.goto(`${host.address}/models`);
    await hydrated(page, "main[data-page=models]");
  };
  const row = (id) => page.locator(`[data-model='${id}']`);
  const nameColour = (id) => row(id).locator("div.font-medium").first().evaluate((e) => getComputedStyle(e).color);
  const provider = (id) => page.locator(`[data-provider='${id}']`);
  const storedDefaults = async () => {
    const found = (await settingsRows(host)).find((entry) => entry.key === "defaults");
    return found && JSON.parse(found.value_json);
  };
  before(async () => {
    host = await startHost(["--model-hub", "--provider"]);
    fakeBase = `http://127.0.0.1:${host.ports.provider}/v1`;
    await call(host, "set_setting", { key: "setup_complete", valueJson: "true" });
    browser = await openBrowser(host);
    page = browser.page;
    // Tall enough for the whole scrolling page in one screenshot.
    await page.setViewportSize({ width: 1280, height: 2600 });
  });
  after(async () => {
    await browser.close();
    await host.stop();
  });

  it("loads, then polls once a second while a download runs and stops after; Stop shows Resume", async () => {
    await control(host, "hold", { command: "list_local_models" });
    await open();
    await page.getByText("Loading…").waitFor();
    await screenshot(page, "models-loading");
    await control(host, "release", { command: "list_local_models" });
    await page.getByText(/^This computer: \d+ GB memory · \d+ GB free disk$/).waitFor();
    const { models } = await call(host, "list_local_models");
    const target = models.find((m) => m.role === "writing" && m.fits && m.status === "not_installed");
    // When the page asks for the list, on its own clock.
    const clicked = await page.evaluate(() => {
      window.__polls = [];
      const fetch = window.fetch;
      window.fetch = (url, ...rest) => {
        if (String(url).includes("/ipc/list_local_models")) window.__polls.push(performance.now());
        return fetch(url, ...rest);
      };
      return performance.now();
    });
    await row(target.id).getByRole("button", { name: "Download" }).click();
    await row(target.id).getByText(/^Downloading: .* of .* \(\d+%\)$/).waitFor();
    // It polls while the download runs, and never more than once a second
    // (beside the fetch the download itself brings): a timer never fires
    // early, however busy the machine.
    const polls = await until(async () => {
      const seen = await page.evaluate(() => window.__polls);
      return seen.length >= 5 && seen;
    }, "five list calls");
    const seconds = Math.floor((polls.at(-1) - clicked) / 1000);
    assert.ok(polls.length <= seconds + 2, `${polls.length} list calls in ${seconds} s`);
    await screenshot(page, "models-full-downloading");
    await audit(page, "models full downloading");
    await row(target.id).getByRole("button", { name: "Stop" }).click();
    await row(target.id).getByRole("button", { name: "Resume" }).waitFor();
    await row(target.id).getByText(/^Paused: /).waitFor();
    // The core may have started other downloads meanwhile; polling stops only when none runs.
    for (const other of (await call(host, "list_local_models")).models.filter((m) => m.status === "downloading")) {
      await call(host, "cancel_local_model_download", { id: other.id });
    }
    await page.waitForFunction(() => !/Downloading: /.test(document.body.innerText));
    await settled(page);
    const stopped = await callCount(host, "list_local_models");
    // Timers run in the order they are due: once this one has, a poll due
    // within its 2.5 s would have run too.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 2500)));
    await settled(page);
    assert.equal(await callCount(host, "list_local_models"), stopped);
  });

  it("fades a model that does not fit, with the memory it needs", async () => {
    const { models } = await call(host, "list_local_models");
    for (const model of models.filter((m) => !m.fits && m.status !== "installed")) {
      // Faded by its colours, the row staying opaque so its text keeps its contrast.
      assert.equal(await nameColour(model.id), "rgb(75, 75, 82)");
      assert.equal(await row(model.id).evaluate((e) => getComputedStyle(e).opacity), "1");
      await row(model.id).getByText(`Needs ${model.min_ram_gb} GB memory`).waitFor();
    }
    const fitting = models.find((m) => m.fits);
    assert.equal(await nameColour(fitting.id), "rgb(17, 17, 18)");
    assert.equal(await row(fitting.id).getByText(/^Needs /).count(), 0);
  });

  it("shows a failed download in its row", async () => {
    const { models } = await call(host, "list_local_models");
    const target = models.find((m) => m.role === "speech" && m.status === "not_installed");
    await control(host, "fail", { command: "download_local_model", error: { kind: "internal", message: "The model hub could not be reached." } });
    await row(target.id).getByRole("button", { name: "Download" }).click();
    await row(target.id).getByRole("alert").getByText("The model hub could not be reached.").waitFor();
    await screenshot(page, "models-error-failed-download");
  });

  it("marks the cloud card without stored defaults, and two quick mode changes both reach the database in order", async () => {
    // The modes go by the names the wizard and the new-analysis form give them.
    assert.deepEqual(await page.locator("[data-card] [data-card-title]").allInnerTexts(), ["Local", "Cloud", "Hybrid"]);
    assert.equal(await page.locator("[data-card=cloud]").getAttribute("aria-checked"), "true");
    assert.equal(await page.locator("[data-card=local]").getAttribute("aria-checked"), "false");
    const writes = await callCount(host, "set_setting");
    const sent = [];
    const record = (r) => new URL(r.url()).pathname === "/ipc/set_setting" && sent.push(r.url());
    page.on("request", record);
    await control(host, "hold", { command: "set_setting" });
    await page.locator("[data-card=local]").click();
    await page.locator("[data-card=hybrid]").click();
    await until(async () => (await callCount(host, "set_setting")) === writes + 1, "the first write");
    await settled(page, { except: ["set_setting"] });
    assert.equal(sent.length, 1, "the second waits for the first");
    page.off("request", record);
    await control(host, "release", { command: "set_setting" });
    await page.locator("[data-card=hybrid][aria-checked=true]").waitFor();
    assert.equal((await storedDefaults()).ai_mode, "hybrid");
    assert.equal(await callCount(host, "set_setting"), writes + 2);
  });

  it("a compatible row: the core's address sentence, a ranked list, and the first Save becomes the default", async () => {
    await screenshot(page, "providers-closed");
    const row = provider("compatible");
    await row.getByRole("button", { name: "Connect" }).click();
    await row.getByRole("button", { name: "Load models" }).click();
    const status = row.locator("[data-status]");
    await status.getByText(/^Enter the server address/).waitFor();
    assert.equal(await status.getAttribute("data-status"), "neutral");
    await row.getByLabel("Server address").fill(fakeBase);
    await row.getByRole("button", { name: "Load models" }).click();
    await status.getByText("Connected. 2 models available.").waitFor();
    await row.getByRole("button", { name: "Refresh" }).waitFor();
    assert.match(await row.getByRole("combobox").innerText(), /fake-large/);
    await screenshot(page, "providers-open-ranked");
    await audit(page, "providers open ranked");
    await row.getByRole("button", { name: "Save" }).click();
    await row.getByText("Default", { exact: true }).waitFor();
    assert.equal(await row.locator("[data-panel]").count(), 0);
    assert.match(await row.locator("[data-subline]").innerText(), /^fake-large$/);
    for (const card of ["cloud", "hybrid"]) {
      await page.locator(`[data-card=${card}]`).getByText(card === "cloud" ? "Ready: fake-large" : "Ready").waitFor();
    }
  });

  it("a later Save of another provider keeps the default", async () => {
    const row = provider("openai");
    await row.getByRole("button", { name: "Connect" }).click();
    await row.getByLabel("API key").fill("sk-test-key");
    await row.getByLabel("Model").fill("gpt-5");
    await row.getByRole("button", { name: "Save" }).click();
    await row.getByText("Connected", { exact: true }).waitFor();
    await row.getByRole("button", { name: "Make default" }).waitFor();
    assert.equal((await call(host, "get_ai_settings")).default_cloud_provider, "compatible");
    await provider("compatible").getByText("Default", { exact: true }).waitFor();
  });

  it("a failed connection is a result in the neutral colour and leaves the model as a text field", async () => {
    const row = provider("compatible");
    await row.getByRole("button", { name: "Model & key" }).click();
    await row.getByLabel("Server address").fill("http://127.0.0.1:9/v1");
    await row.getByRole("button", { name: "Refresh" }).click();
    const status = row.locator("[data-status]");
    await until(async () => (await status.count()) > 0 && !(await status.innerText()).startsWith("Connected"), "a result");
    assert.equal(await status.getAttribute("data-status"), "neutral");
    await row.locator("input[aria-label=Model]").waitFor();
    await screenshot(page, "providers-failed-test");
  });

  it("a stored key tests once on opening, not on reopening, and a stored model outside the list stays chosen", async () => {
    const config = { id: "compatible", kind: "open_ai_compatible", name: "OpenAI-compatible", base_url: fakeBase, model: "retired-model", vision: true, requires_key: false };
    await call(host, "save_provider", { config, apiKey: "local-key" });
    await open();
    const row = provider("compatible");
    const tests = await callCount(host, "test_provider");
    await row.getByRole("button", { name: "Model & key" }).click();
    await row.locator("[data-status]").getByText("Connected. 2 models available.").waitFor();
    assert.equal(await callCount(host, "test_provider"), tests + 1);
    assert.match(await row.getByRole("combobox").innerText(), /retired-model/);
    await row.getByRole("combobox").click();
    const options = await page.getByRole("option").allInnerTexts();
    assert.match(options.at(-1), /retired-model/);
    await page.keyboard.press("Escape");
    await row.getByRole("button", { name: "Model & key" }).click();
    await row.getByRole("button", { name: "Model & key" }).click();
    await settled(page);
    assert.equal(await callCount(host, "test_provider"), tests + 1);
  });

  it("the form opens with the saved address; a new one says the saved key stays with the old, and Save says so too", async () => {
    await open();
    const row = provider("compatible");
    await row.getByRole("button", { name: "Model & key" }).click();
    const address = row.getByLabel("Server address");
    const key = row.getByLabel("API key");
    const note = row.locator("[data-key-moved]");
    assert.equal(await address.inputValue(), fakeBase);
    assert.equal(await key.getAttribute("placeholder"), "Key saved. Type to replace it");
    assert.equal(await note.count(), 0);
    const moved = "http://127.0.0.1:9/v1";
    await address.fill(moved);
    assert.equal(await note.innerText(), `The saved key belongs to ${fakeBase}. Type the key again to use ${moved}.`);
    assert.equal(await key.getAttribute("placeholder"), "API key");
    await screenshot(page, "providers-address-moved");
    await row.getByRole("button", { name: "Save" }).click();
    await row
      .locator("[data-status=danger]")
      .getByText(`The saved key for OpenAI-compatible belongs to ${fakeBase}. Type the key again to use ${moved}.`)
      .waitFor();
    const saved = (await call(host, "get_ai_settings")).providers.find((entry) => entry.config.id === "compatible");
    assert.equal(saved.config.base_url, fakeBase);
    assert.equal(saved.has_key, true);
    await key.fill("another-key");
    assert.equal(await note.count(), 0);
  });
});
