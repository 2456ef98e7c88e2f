import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { call, hydrated, openBrowser, screenshot, startHost } from "./harness.mjs";

describe("the exported front end in Chromium", () => {
  let host;
  before(async () => {
    host = await startHost();
    // Past the first-run wizard, so the start page stays.
    await call(host, "set_setting", { key: "setup_complete", valueJson: "true" });
  });
  after(() => host.stop());

  it("loads the start page within its policy and on loopback only, and hydrates", async () => {
    const { page, leaks, violations, close } = await openBrowser(host);
    try {
      const response = await page.goto(`${host.address}/`);
      assert.equal(response.status(), 200);
      assert.ok(response.headers()["content-security-policy"].includes("'self'"));
      await hydrated(page, "main[data-page=new-analysis]");
      await screenshot(page, "start-page");
      assert.deepEqual(violations, []);
      assert.deepEqual(leaks, []);
    } finally {
      await close();
    }
  });

  it("moves to the history page on the client, fetching its route data as plain text", async () => {
    const { page, leaks, violations, close } = await openBrowser(host);
    try {
      await page.goto(`${host.address}/`);
      await hydrated(page, "main[data-page=new-analysis]");
      await page.evaluate(() => (window.__stayed = true));
      const data = page.waitForResponse((r) => new URL(r.url()).pathname === "/history/index.txt");
      await page.evaluate(() => window.next.router.push("/history/"));
      const response = await data;
      assert.equal(response.headers()["content-type"], "text/plain");
      await page.waitForSelector("main[data-page=history]", { state: "attached" });
      assert.equal(await page.evaluate(() => window.__stayed), true, "the page was loaded again");
      assert.deepEqual(violations, []);
      assert.deepEqual(leaks, []);
    } finally {
      await close();
    }
  });

  it("opened without the bridge, the page hydrates and has no way into the shell", async () => {
    const { page, violations, close } = await openBrowser(host, { withBridge: false });
    try {
      await page.goto(`${host.address}/setup/`);
      await hydrated(page, "main[data-page=setup]");
      assert.equal(await page.evaluate(() => "__QUILLORY_BRIDGE__" in window), false);
      assert.deepEqual(violations, []);
    } finally {
      await close();
    }
  });
});
