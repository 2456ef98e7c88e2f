// The application frame in Chromium against the test host: the first-run
// redirect, the title strip, the sidebar's blocks in their states, and the
// not-found page.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { control, hold, jobOptions } from "./frame-helpers.mjs";
import { call as ipc, hydrated, jobWaitLimit, openBrowser, screenshot, settled, startHost } from "./harness.mjs";
import { audit } from "./audit.mjs";
import { dayOf, until } from "./pages.mjs";

const routes = ["/", "/history/", "/scheduled/", "/models/", "/settings/", "/editor/?id=j1", "/queue/?id=j1", "/no-such-page/"];

// Records the page area's child count at every change, with the path then shown.
const recordPageArea = () => {
  window.__areaLog = [];
  new MutationObserver(() => {
    const area = document.querySelector("[data-testid=page-area]");
    if (area) window.__areaLog.push(`${location.pathname}|${area.childElementCount}`);
  }).observe(document, { childList: true, subtree: true });
};

async function withPage(host, body) {
  const browser = await openBrowser(host);
  try {
    await browser.page.context().addInitScript(recordPageArea);
    await body(browser.page);
    assert.deepEqual(browser.violations, []);
    assert.deepEqual(browser.leaks, []);
  } finally {
    await browser.close();
  }
}

const sidebar = (page) => page.locator("aside");
const recent = (page) => page.getByTestId("recent");
const provider = (page) => page.getByTestId("provider");
const titleText = (page) => page.locator("header span[data-drag-region]").textContent();

describe("the frame on a fresh database", () => {
  let host;
  before(async () => {
    host = await startHost();
  });
  after(() => host.stop());

  it("replaces every route by /setup, with an empty page area until then, and Back does not return", async () => {
    await withPage(host, async (page) => {
      for (const [index, route] of routes.entries()) {
        await page.goto("about:blank");
        await page.goto(`${host.address}${route}`);
        await page.waitForURL((url) => url.pathname === "/setup/");
        await hydrated(page, "main[data-page=setup]");
        if (index === 0) await screenshot(page, "frame-setup-after-redirect");
        const from = new URL(route, host.address).pathname;
        const log = await page.evaluate(() => window.__areaLog);
        assert.ok(log.includes(`${from}|0`), `${route}: the area was not emptied before leaving (${log})`);
        assert.equal(await sidebar(page).count(), 0, route);
        assert.equal(await titleText(page), "Welcome to Quillory");
        await page.goBack();
        assert.equal(page.url(), "about:blank", `${route}: Back returned to the page`);
      }
    });
  });

  it("opens a first start on the wizard, showing nothing of the page it leaves", async () => {
    await withPage(host, async (page) => {
      // Before every frame drawn: is any of the page, the sidebar or its links on screen?
      await page.addInitScript(() => {
        window.__shownBeforeSetup = [];
        const look = () => {
          if (location.pathname.startsWith("/setup")) return;
          for (const element of document.querySelectorAll("main, aside, nav a")) {
            const shown = getComputedStyle(element).visibility === "visible" && element.getClientRects().length > 0;
            if (shown) window.__shownBeforeSetup.push(element.dataset.page ?? element.textContent.trim().slice(0, 20));
          }
          requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      });
      for (const route of ["/", "/history/"]) {
        const flag = await hold(page, "/ipc/get_setting");
        await page.goto(`${host.address}${route}`);
        await flag.seen;
        await hydrated(page, "header");
        await page.locator("main").first().waitFor({ state: "attached" });
        assert.equal(await page.locator("main").first().isVisible(), false, `${route}: the page shows while the flag is read`);
        await flag.release();
        await page.waitForURL((url) => url.pathname === "/setup/");
        await page.getByRole("heading", { name: "Checking your computer" }).waitFor();
        assert.deepEqual(await page.evaluate(() => window.__shownBeforeSetup), [], route);
      }
    });
  });

  it("pre-renders every route with the frame in its first state", async () => {
    for (const route of routes.slice(0, 7)) {
      const html = await (await fetch(`${host.address}${route}`)).text();
      assert.match(html, /<html lang="en" class="qy-font-inter qy-font-dm-mono">/, route);
      assert.match(html, /<title>Quillory<\/title>/, route);
      assert.match(html, /name="viewport" content="width=device-width, initial-scale=1"/, route);
      if (!route.startsWith("/queue")) assert.match(html, /No AI provider/, route);
      assert.doesNotMatch(html, /No analyses yet/, route);
    }
  });

  it("shows the page when the flag cannot be read", async () => {
    await control(host, "fail", { command: "get_setting", error: { kind: "internal", message: "disk gone" } });
    await withPage(host, async (page) => {
      const answered = page.waitForResponse((r) => new URL(r.url()).pathname === "/ipc/get_setting");
      await page.goto(`${host.address}/history/`);
      assert.equal((await answered).status(), 422);
      await hydrated(page, "main[data-page=history]");
      await settled(page);
      assert.equal(new URL(page.url()).pathname, "/history/");
      assert.equal(await page.locator("main[data-page=history]").count(), 1);
    });
  });

  it("the frame with nothing loaded yet, and with nothing to show", async () => {
    await ipc(host, "set_setting", { key: "setup_complete", valueJson: "true" });
    await withPage(host, async (page) => {
      const jobs = await hold(page, "/ipc/list_jobs");
      const settings = await hold(page, "/ipc/get_ai_settings");
      await page.goto(`${host.address}/`);
      await hydrated(page, "main[data-page=new-analysis]");
      await Promise.all([jobs.seen, settings.seen]);
      assert.equal((await recent(page).innerText()).trim().toLowerCase(), "recent");
      assert.match(await provider(page).innerText(), /No AI provider\s+Connect one in AI Models$/);
      await screenshot(page, "frame-loading");
      await jobs.release();
      await settings.release();
      await recent(page).getByText("No analyses yet").waitFor();
      assert.match(await provider(page).innerText(), /No AI provider/);
      assert.match(await sidebar(page).innerText(), /Quillory\s+v\d/);
      await screenshot(page, "frame-empty");
    });
  });

  it("a failing job list leaves the recent block empty, with no line", async () => {
    await ipc(host, "set_setting", { key: "setup_complete", valueJson: "true" });
    await control(host, "fail", { command: "list_jobs", error: { kind: "internal", message: "disk gone" } });
    await withPage(host, async (page) => {
      const answered = page.waitForResponse((r) => new URL(r.url()).pathname === "/ipc/list_jobs");
      await page.goto(`${host.address}/`);
      assert.equal((await answered).status(), 422);
      await hydrated(page, "main[data-page=new-analysis]");
      await provider(page).getByText("Connect one in AI Models").waitFor();
      await settled(page);
      assert.equal((await recent(page).innerText()).trim().toLowerCase(), "recent");
      await screenshot(page, "frame-failed-job-list");
    });
  });

  it("a setup flag stored as the JSON string \"true\" still redirects; a stored true stays", async () => {
    await ipc(host, "set_setting", { key: "setup_complete", valueJson: '"true"' });
    await withPage(host, async (page) => {
      await page.goto(`${host.address}/history/`);
      await page.waitForURL((url) => url.pathname === "/setup/");
    });
    await ipc(host, "set_setting", { key: "setup_complete", valueJson: "true" });
    await withPage(host, async (page) => {
      await page.goto(`${host.address}/`);
      await hydrated(page, "main[data-page=new-analysis]");
      await recent(page).getByText("No analyses yet").waitFor();
      assert.equal(new URL(page.url()).pathname, "/");
    });
  });

  it("draws the not-found page inside the frame", async () => {
    await ipc(host, "set_setting", { key: "setup_complete", valueJson: "true" });
    await withPage(host, async (page) => {
      await page.goto(`${host.address}/no-such-page/`);
      await hydrated(page, "main[data-page=not-found]");
      assert.match(await page.locator("main[data-page=not-found]").innerText(), /404\s+This page could not be found\./);
      assert.equal(await page.title(), "404: This page could not be found.");
      assert.equal(await sidebar(page).count(), 1);
      assert.equal(await page.locator("nav a[aria-current=page]").count(), 0);
      assert.equal(await titleText(page), "Quillory");
      await screenshot(page, "frame-not-found");
      await audit(page, "frame not found");
      await page.getByRole("link", { name: "New Analysis" }).click();
      await page.waitForURL((url) => url.pathname === "/");
      await page.locator("main[data-page=new-analysis]").waitFor({ state: "attached" });
      assert.equal(await page.title(), "Quillory");
    });
  });
});

describe("the frame with real jobs", () => {
  let host;
  let folder;
  const jobs = {};
  before(async () => {
    host = await startHost(["--scripted-model"]);
    await ipc(host, "set_setting", { key: "setup_complete", valueJson: "true" });
    folder = mkdtempSync(path.join(tmpdir(), "quillory-frame-"));
    const broken = path.join(folder, "broken.mp4");
    writeFileSync(broken, "not a video");
    const clip = path.join(process.env.QUILLORY_FIXTURES_DIR, "clip.mp4");
    const options = { ...jobOptions, own_video: true, skip_review: true };
    // Oldest first; the sidebar shows the newest three.
    for (const [name, source] of [["first", broken], ["done", clip], ["failed", broken], ["newest", broken]]) {
      jobs[name] = await ipc(host, "create_job", { input: { source, options } });
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    for (const name of Object.keys(jobs)) {
      const ended = async () => ["done", "failed"].includes((await ipc(host, "get_job", { id: jobs[name].id })).status);
      await until(ended, `job ${name} to end`, jobWaitLimit);
    }
  });
  after(async () => {
    await host.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  it("lists the three newest jobs, opening a done one in the editor and a failed one on the queue page", async () => {
    assert.equal((await ipc(host, "get_job", { id: jobs.done.id })).status, "done");
    assert.equal((await ipc(host, "get_job", { id: jobs.failed.id })).status, "failed");
    await withPage(host, async (page) => {
      await page.goto(`${host.address}/`);
      await hydrated(page, "main[data-page=new-analysis]");
      const links = recent(page).locator("a");
      await links.nth(2).waitFor();
      const hrefs = await links.evaluateAll((all) => all.map((a) => a.getAttribute("href")));
      assert.deepEqual(
        hrefs.map((href) => new URL(href, host.address).searchParams.get("id")),
        [jobs.newest.id, jobs.failed.id, jobs.done.id],
      );
      const days = [dayOf(jobs.newest.created_at)];
      const listed = await recent(page).innerText();
      days.push(dayOf(jobs.newest.created_at));
      assert.ok(days.some((day) => listed.includes(day)), listed);
      // Every job of a local file goes by its file name, whatever stage it reached.
      const names = await recent(page).locator("a > div > div:first-child").allInnerTexts();
      assert.deepEqual(names.slice(0, 2), ["broken.mp4", "broken.mp4"]);
      assert.match(await provider(page).innerText(), /Scripted\s+scripted/);
      assert.equal(await page.locator("nav a[aria-current=page]").innerText(), "New Analysis");
      const faces = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].filter((face) => face.status === "loaded").map((face) => face.family);
      });
      assert.ok(faces.includes('"Inter"') || faces.includes("Inter"), `loaded faces: ${faces}`);
      assert.ok(faces.includes('"DM Mono"') || faces.includes("DM Mono"), `loaded faces: ${faces}`);
      await screenshot(page, "frame-full-sidebar");
      await audit(page, "frame full sidebar");

      await links.nth(2).click();
      await page.waitForURL((url) => url.pathname === "/editor/" && url.searchParams.get("id") === jobs.done.id);
      await page.locator("main[data-page=editor]").waitFor({ state: "attached" });
      assert.equal(await titleText(page), "Blog Post");
      assert.equal(await page.locator("nav a[aria-current=page]").count(), 0);

      await recent(page).locator("a").nth(1).click();
      await page.waitForURL((url) => url.pathname === "/queue/" && url.searchParams.get("id") === jobs.failed.id);
      assert.equal(await sidebar(page).count(), 0);
      // A stopped job is not "Analysing…", and has nothing left to cancel.
      await page.waitForSelector("main[data-status=failed]");
      assert.equal(await titleText(page), "Analysis failed");
      assert.equal(await page.getByRole("link", { name: "Cancel" }).count(), 0);
      // ffprobe's words stay in the log: the page says one plain sentence.
      assert.equal(await page.locator("[data-subline]").innerText(), "This file is not a video Quillory can read. Choose another file.");
      await page.getByRole("button", { name: "Back" }).click();
      await page.waitForURL((url) => url.pathname === "/");
    });
  });

  it("moves the window by its title strip: a press drags, a double-click toggles maximized", async () => {
    await withPage(host, async (page) => {
      await page.goto(`${host.address}/models/`);
      await hydrated(page, "main[data-page=models]");
      assert.equal(await titleText(page), "AI Models");
      // Not a platform whose window buttons lie over the page.
      assert.equal(await page.locator("header").evaluate((h) => getComputedStyle(h).paddingLeft), "16px");
      assert.equal(await page.locator("nav a[aria-current=page]").innerText(), "AI Models");
      const operations = async () => (await control(host, "operations")).filter((op) => op.startsWith("window."));
      const before = (await operations()).length;
      await page.locator("header span[data-drag-region]").click();
      let seen = await until(async () => {
        const now = await operations();
        return now.length > before && now;
      }, "the drag");
      await settled(page);
      seen = await operations();
      assert.deepEqual(seen.slice(before), ["window.start_dragging"]);
      await page.locator("header").dblclick({ position: { x: 300, y: 20 } });
      seen = await until(async () => {
        const now = await operations();
        return now.includes("window.drag_region_toggle_maximize") && now;
      }, "the maximize toggle");
      await settled(page);
      seen = await operations();
      // The double-click's press and the double-click itself are separate
      // calls, so the host may record them in either order.
      assert.deepEqual(seen.slice(before + 1).sort(), ["window.drag_region_toggle_maximize", "window.start_dragging"]);
      // The sidebar is no drag region.
      await page.locator("aside").click({ position: { x: 100, y: 300 } });
      await settled(page);
      assert.equal((await operations()).length, before + 3);
    });
  });
});
