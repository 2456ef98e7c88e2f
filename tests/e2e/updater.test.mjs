import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { call, control as hostControl, hydrated, openBrowser, screenshot, startHost } from "./harness.mjs";
import { until } from "./pages.mjs";

// The theme's --danger as the browser shows it.
const dangerColour = "rgb(185, 28, 28)";

const network = "Could not reach the update server. Check your internet connection.";
const idleLine = "Quillory checks for updates by itself. You can also check now.";

describe("the self-update in Chromium", () => {
  let host;
  before(async () => {
    host = await startHost(["--update-server"]);
    await call(host, "set_setting", { key: "setup_complete", valueJson: "true" });
  });
  after(() => host.stop());

  const scenario = (name, fields = {}) => hostControl(host, "update", { scenario: name, ...fields });
  const updateReport = () => hostControl(host, "update");
  const operations = () => hostControl(host, "operations");

  // The settings page in Chromium on a fake clock, in the frame that holds
  // the banner and the timed checks; `jobs` replaces the job list.
  const clockStart = new Date("2026-12-16T09:41:00").getTime();
  async function open({ withBridge = true, jobs } = {}) {
    const browser = await openBrowser(host, { withBridge });
    await browser.page.clock.install({ time: clockStart });
    if (jobs) {
      await browser.page.route("**/ipc/list_jobs", (route) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(jobs) }),
      );
    }
    await browser.page.goto(`${host.address}/settings/`);
    await hydrated(browser.page, "main[data-page=settings]");
    await browser.page.waitForSelector("[data-update-card]");
    return browser;
  }
  const line = (page) => page.locator("[data-update-line]");
  const banner = (page) => page.locator("[data-update-banner]");
  const cardButton = (page) => page.locator("[data-update-card] button");
  // Pauses the running fake clock a moment ahead of the page's time and
  // gives that time (a pause in its past is refused, so a slow step retries).
  async function pause(page) {
    for (;;) {
      const at = (await page.evaluate(() => Date.now())) + 1_000;
      try {
        await page.clock.pauseAt(at);
        return at;
      } catch (error) {
        if (!String(error).includes("to the past")) throw error;
      }
    }
  }
  const hhmm = (page) =>
    page.evaluate(() => new Date().toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" }));

  it("30 s after start the card is up to date with the check's time and no banner shows", async () => {
    await scenario("nothing");
    const { page, leaks, violations, close } = await open();
    try {
      // The fake clock runs on by itself until paused, so the page mounted
      // somewhere between the clock's start and now, however slow the load.
      const mountedBy = await pause(page);
      assert.equal(await line(page).textContent(), idleLine);
      await screenshot(page, "update-card-idle");
      const before = (await updateReport()).checks;
      const now = () => page.evaluate(() => Date.now());
      const quietUntil = clockStart + 29_000;
      if ((await now()) < quietUntil) {
        await page.clock.runFor(quietUntil - (await now()));
        assert.equal((await updateReport()).checks, before);
      }
      await page.clock.runFor(mountedBy + 30_500 - (await now()));
      await page.waitForFunction(() => document.querySelector("[data-update-card=uptodate]"));
      assert.equal(await line(page).textContent(), `You have the latest version (checked ${await hhmm(page)}).`);
      assert.equal((await updateReport()).checks, before + 1);
      assert.equal(await banner(page).count(), 0);
      await screenshot(page, "update-card-uptodate");
      assert.deepEqual(violations, []);
      assert.deepEqual(leaks, []);
    } finally {
      await close();
    }
  });

  it("a timed check that cannot connect leaves no trace; an asked one says so in the danger colour", async () => {
    await scenario("refused");
    const { page, close } = await open();
    try {
      const checksBefore = (await operations()).filter((op) => op === "updater.check").length;
      await page.clock.runFor(30_000);
      await until(async () => (await operations()).filter((op) => op === "updater.check").length > checksBefore, "the timed check");
      await page.waitForFunction(() => document.querySelector("[data-update-card=idle]"));
      assert.equal(await line(page).textContent(), idleLine);

      await cardButton(page).click();
      await page.waitForFunction(() => document.querySelector("[data-update-card=error]"));
      assert.equal(await line(page).textContent(), network);
      assert.equal(await line(page).evaluate((e) => getComputedStyle(e).color), dangerColour);
      assert.equal(await banner(page).count(), 0);
      await screenshot(page, "update-card-error");
    } finally {
      await close();
    }
  });

  it("a long failure naming no network problem shows its first 200 characters", async () => {
    await scenario("fail", { status: 500, body: "q".repeat(500) });
    const { page, close } = await open();
    try {
      await cardButton(page).click();
      await page.waitForFunction(() => document.querySelector("[data-update-card=error]"));
      const expected = `the update check failed: the update service answered 500 Internal Server Error: ${"q".repeat(500)}`;
      assert.equal(await line(page).textContent(), expected.slice(0, 200));
    } finally {
      await close();
    }
  });

  it("an offered update shows its notes; two quick presses run one check", async () => {
    await scenario("offer", { version: "0.9.14", notes: "Faster frames.\nFewer crashes." });
    const { page, close } = await open();
    try {
      let release;
      const held = new Promise((resolve) => (release = resolve));
      await page.route("**/op/updater.check", async (route) => {
        await held;
        await route.continue();
      });
      const before = (await updateReport()).checks;
      await page.evaluate(() => {
        const button = document.querySelector("[data-update-card] button");
        button.click();
        button.click();
      });
      await page.waitForFunction(() => document.querySelector("[data-update-card=checking]"));
      assert.equal(await cardButton(page).textContent(), "Checking…");
      assert.equal(await cardButton(page).isDisabled(), true);
      await screenshot(page, "update-card-checking");
      release();
      await page.waitForFunction(() => document.querySelector("[data-update-card=available]"));
      assert.equal((await updateReport()).checks, before + 1);
      assert.equal(await line(page).textContent(), "Version 0.9.14 is available.");
      assert.equal(await page.locator("[data-update-notes]").textContent(), "Faster frames.\nFewer crashes.");
      assert.equal(await banner(page).textContent(), "Quillory 0.9.14 is ready to install.Update and restart");
      await screenshot(page, "update-card-available");
      await screenshot(page, "update-banner-available");
    } finally {
      await close();
    }
  });

  it("with a job queued, Update and restart is disabled in the banner and the card", async () => {
    await scenario("offer", { version: "0.9.14" });
    const queued = { id: "7b0c1a52-2f4e-4a8e-9d38-1f5f4c3f1a00", status: "queued", created_at: 1, updated_at: 1 };
    const { page, close } = await open({ jobs: [queued] });
    try {
      await cardButton(page).click();
      await page.waitForFunction(() => document.querySelector("[data-update-card=available]"));
      await page.waitForFunction(() => document.querySelector("[data-update-banner] button")?.disabled);
      assert.equal(
        await banner(page).locator("span").textContent(),
        "Quillory 0.9.14 is ready to install. A video is still being made: wait for it to finish first.",
      );
      assert.equal(await cardButton(page).isDisabled(), true);
      assert.ok((await page.textContent("[data-update-card]")).includes("A video is still being made. Update when it is finished."));
    } finally {
      await close();
    }
  });

  it("a download without a length shows no percentage; a timed check during it does nothing; the install restarts", async () => {
    await scenario("offer", { version: "0.9.14", length: false, hold: true });
    const { page, close } = await open();
    try {
      await cardButton(page).click();
      await page.waitForFunction(() => document.querySelector("[data-update-banner=available]"));
      await banner(page).locator("button").click();
      await page.waitForFunction(() => document.querySelector("[data-update-banner=downloading]"));
      assert.equal(await banner(page).textContent(), "Downloading Quillory 0.9.14…");
      assert.equal(await line(page).textContent(), "Downloading version 0.9.14…");
      await screenshot(page, "update-banner-downloading");
      await screenshot(page, "update-card-downloading");

      const checks = (await updateReport()).checks;
      // A jump, not a run: the frame's own timers would otherwise fire thousands of times.
      await page.clock.fastForward(21_600_000);
      assert.equal((await updateReport()).checks, checks);
      assert.equal(await page.locator("[data-update-banner=downloading]").count(), 1);

      await scenario("release");
      await page.waitForFunction(() => document.querySelector("[data-update-banner=restarting]"));
      assert.equal(await banner(page).textContent(), "Installing Quillory 0.9.14. Quillory restarts in a moment…");
      await screenshot(page, "update-banner-restarting");
      await until(async () => (await operations()).includes("process.restart"), "the restart");
      assert.equal((await updateReport()).installed, true);
    } finally {
      await close();
    }
  });

  it("a download with a length never shows more than 100%", async () => {
    await scenario("offer", { version: "0.9.15", length: true });
    const { page, close } = await open();
    try {
      await page.evaluate(() => {
        window.__bannerTexts = [];
        new MutationObserver(() => {
          const text = document.querySelector("[data-update-banner=downloading]")?.textContent;
          if (text) window.__bannerTexts.push(text);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await cardButton(page).click();
      await page.waitForFunction(() => document.querySelector("[data-update-banner=available]"));
      await banner(page).locator("button").click();
      await page.waitForFunction(() => document.querySelector("[data-update-banner=restarting]"));
      const texts = await page.evaluate(() => window.__bannerTexts);
      const percents = texts.map((t) => /… (\d+)%$/.exec(t)).filter(Boolean).map((m) => Number(m[1]));
      assert.ok(percents.length > 0, texts.join(" | "));
      assert.ok(percents.every((p) => p <= 100), texts.join(" | "));
    } finally {
      await close();
    }
  });

  it("outside the window no check runs and the button is disabled", async () => {
    await scenario("nothing");
    const { page, close } = await open({ withBridge: false });
    try {
      const before = (await updateReport()).checks;
      await page.clock.runFor(60_000);
      assert.equal((await updateReport()).checks, before);
      assert.equal(await line(page).textContent(), idleLine);
      assert.equal(await cardButton(page).isDisabled(), true);
    } finally {
      await close();
    }
  });
});
