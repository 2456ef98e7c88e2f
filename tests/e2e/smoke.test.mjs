import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { bundle, call, control, hydrated, openBrowser, screenshot, startHost } from "./harness.mjs";
import { audit } from "./audit.mjs";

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
      await audit(page, "start page");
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

  it("opened without the bridge, the page hydrates and runs in its preview mode", async () => {
    const { page, violations, close } = await openBrowser(host, { withBridge: false });
    const shellRequests = [];
    page.on("request", (request) => {
      const { pathname } = new URL(request.url());
      if (/^\/(ipc|op|events|asset)\b/.test(pathname)) shellRequests.push(pathname);
    });
    try {
      const earlier = await control(host, "calls");
      await page.goto(`${host.address}/setup/`);
      await hydrated(page, "main[data-page=setup]");
      assert.equal(await page.evaluate(() => "__QUILLORY_BRIDGE__" in window), false);
      await page.evaluate(await bundle("src/lib/testing/outside-probe.tsx"));
      await page.evaluate(() => window.__mountOutsideProbe());
      await page.waitForFunction(
        () => window.__outsideProbe.environment !== undefined && window.__outsideProbe.settingsSaved,
      );
      const probe = await page.evaluate(() => window.__outsideProbe);
      assert.equal(probe.setupComplete, true);
      assert.deepEqual(probe.environment, probe.sample);
      assert.equal(probe.environment.os, "linux");
      const outcomes = Object.entries(probe.calls);
      for (const name of ["createJob", "appInfo", "events.jobProgress.listen", "events.jobProgress.emit", "runExportPdf"]) {
        assert.ok(name in probe.calls, name);
      }
      for (const [name, outcome] of outcomes) assert.equal(outcome, "This only works in the Quillory app.", name);
      // Nothing reached for the shell: no listener, no settings write, no call.
      assert.deepEqual(shellRequests, []);
      assert.deepEqual(await control(host, "calls"), earlier);
      assert.deepEqual(violations, []);
    } finally {
      await close();
    }
  });
});
