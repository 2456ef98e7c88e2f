// The data cache in Chromium against the real worker: a job created through
// the page runs on the scripted model server while the cache follows it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { bundle, call, control, emit, hydrated, jobWaitLimit, openBrowser, screenshot, startHost } from "./harness.mjs";
import { until } from "./pages.mjs";

const video = process.env.QUILLORY_E2E_VIDEO;

const newJob = {
  source: video,
  options: {
    ai_mode: "cloud",
    format: "long_form",
    style: "tutorial",
    density: "medium",
    language: null,
    output_language: null,
    model: null,
    depth: "fast",
    own_video: true,
  },
};

describe("the data cache with the real worker", () => {
  let host;
  let probe;
  before(async () => {
    [host, probe] = await Promise.all([
      startHost(["--scripted-model"]),
      bundle("src/lib/testing/cache-probe.tsx"),
    ]);
    // Past the first-run wizard, so the start page stays.
    await call(host, "set_setting", { key: "setup_complete", valueJson: "true" });
  });
  after(() => host.stop());

  it("patches progress into the cached job without fetching it, and fetches job and list on a status change", async () => {
    const { page, leaks, violations, close } = await openBrowser(host);
    try {
      await page.goto(`${host.address}/`);
      await hydrated(page, "main[data-page=new-analysis]");
      await page.evaluate(probe);
      await page.evaluate(() => window.__mountCacheProbe());
      // The stream registers when its request arrives: send until the wiring has heard.
      await until(async () => {
        await emit(host, "job-progress", { job_id: "probe-handshake", progress: 0.5, stage: null });
        return page.evaluate(() => window.__cacheProbe.wired);
      }, "the cache hearing the job events");
      assert.equal(await page.evaluate(() => window.__cacheProbe.wired), true, "the job events never reached the cache");

      const earlier = (await control(host, "calls")).length;
      await page.evaluate((input) => window.__cacheProbe.create(input), newJob);
      // A title comes only with a fetch: no event carries one.
      await page.waitForFunction(
        () => {
          const last = window.__cacheProbe.renders.at(-1);
          return last?.job?.status === "done" && last.job.title !== null && last.listed?.title !== null;
        },
        null,
        { timeout: jobWaitLimit },
      );
      const { renders, statusEvents, jobId } = await page.evaluate(() => window.__cacheProbe);
      const calls = (await control(host, "calls")).slice(earlier);
      const count = (name) => calls.filter((call) => call === name).length;

      const changes = statusEvents.filter((event) => event.startsWith(`${jobId} `));
      assert.equal(changes.at(-1), `${jobId} done`);
      for (const key of ["job", "listed"]) {
        const running = renders.filter((r) => r[key]?.status === "running");
        const patched = new Set(running.map((r) => r[key].progress));
        assert.ok(patched.size >= 3, `${key}: progress moved ${patched.size} times while running`);
      }
      assert.ok(count("get_job") <= changes.length, `${count("get_job")} get_job calls for ${changes.length} status changes`);
      assert.ok(count("get_job") >= 1 && count("list_jobs") >= 1, calls.join(" "));

      const last = renders.at(-1);
      assert.deepEqual(last.listed, last.job);
      assert.equal(last.job.progress, 1);
      assert.equal(last.job.stage, null);
      await screenshot(page, "worker-done");
      assert.deepEqual(violations, []);
      assert.deepEqual(leaks, []);
    } finally {
      await close();
    }
  });
});
