import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { animationsDone, hydrated, jobWaitLimit, openBrowser, screenshot, settled } from "./harness.mjs";
import { audit } from "./audit.mjs";
import { answerCommand, call, control, createJob, holdCommand, modelProxy, startJobHost, waitForJob } from "./jobs.mjs";
import { until } from "./pages.mjs";

const crafted = (fields = {}, options = {}) => ({
  id: "0d6c2f5e-5b1a-4c57-9a43-3f1f6f0c1a10",
  source_url: null,
  source_kind: "file",
  title: "Baking bread",
  duration_ms: null,
  options: { ai_mode: "cloud", format: "long_form", style: "tutorial", density: "medium", language: null, output_language: null, model: null, ...options },
  status: "running",
  stage: "probe",
  progress: 0,
  error: null,
  routing: {},
  prompt_version: null,
  created_at: 1_700_000_000_000,
  updated_at: 1_700_000_000_000,
  ...fields,
});

// The fast way makes no outline; the thorough way plans one.
const thorough = { depth: "thorough" };

const rows = (page) =>
  page.$$eval("li[data-stage]", (items) => items.map((li) => `${li.dataset.stage}:${li.dataset.state}`));
const text = (page, selector) => page.locator(selector).innerText();

async function queuePage(host, id, prepare = async () => {}) {
  const browser = await openBrowser(host);
  // The page scrolls inside its own area: a tall window shows every row.
  await browser.page.setViewportSize({ width: 1000, height: 1300 });
  await prepare(browser.page);
  await browser.page.goto(`${host.address}/queue/${id === undefined ? "" : `?id=${id}`}`);
  await hydrated(browser.page, "main[data-page=queue]");
  return browser;
}

describe("the queue page", () => {
  let host;
  before(async () => {
    host = await startJobHost();
  });
  after(() => host.stop());

  it("shows the loading presentation without an id and while the job loads", async () => {
    for (const [name, id, prepare] of [
      ["no id", undefined, undefined],
      ["loading", "0d6c2f5e-5b1a-4c57-9a43-3f1f6f0c1a10", (page) => holdCommand(page, "get_job")],
    ]) {
      const { page, leaks, violations, close } = await queuePage(host, id, prepare);
      try {
        const shown = await rows(page);
        assert.equal(shown.length, 13, name);
        assert.equal(shown[0], "probe:running");
        assert.ok(!shown.some((row) => row.startsWith("illustrate")));
        assert.match(await text(page, "li[data-stage=probe]"), /Reading video info\s+Running…/);
        assert.equal(await text(page, "h1"), "Analysing video");
        assert.equal(await text(page, "[data-subline]"), "Starting…");
        assert.equal(await page.locator("[data-bar]").evaluate((bar) => bar.style.width), "0%");
        await page.getByText("Transcript and selected frames go to your cloud provider").waitFor();
        if (name === "loading") await screenshot(page, "queue-loading");
        assert.deepEqual([leaks, violations], [[], []]);
      } finally {
        await close();
      }
    }
  });

  it("shows the stages each kind of job runs", async () => {
    const cases = [
      ["someone else's link", crafted({ source_kind: "youtube", source_url: "https://www.youtube.com/watch?v=x" }), 9],
      ["own file", crafted(), 13],
      ["own file with AI pictures", crafted({}, { ai_images: true }), 11],
    ];
    for (const [name, job, count] of cases) {
      const { page, close } = await queuePage(host, job.id, (p) => answerCommand(p, "get_job", job));
      try {
        await page.waitForSelector("main[data-status=running]");
        assert.equal((await rows(page)).length, count, name);
        if (job.source_kind === "youtube") {
          const id = job.id;
          // The stream registers when its request arrives: send until the page has heard.
          const downloading = page.locator("li[data-stage=download][data-state=running]");
          await until(async () => {
            await control(host, "emit", { event: "job-stage-changed", payload: { job_id: id, stage: "download" } });
            return (await downloading.count()) > 0;
          }, "the page hearing the stage change");
          assert.equal((await rows(page)).length, 10);
          await control(host, "emit", { event: "job-progress", payload: { job_id: id, stage: "subtitles", progress: 0.5, message: "" } });
          await page.waitForSelector("li[data-stage=subtitles][data-state=running]");
          assert.equal((await rows(page)).length, 9);
          assert.equal(await page.locator("[data-bar]").evaluate((bar) => bar.style.width), "50%");
        }
      } finally {
        await close();
      }
    }
  });

  it("rounds the duration half up and shows the job's own line", async () => {
    for (const [ms, line] of [
      [89_999, "Baking bread · 1 min"],
      [90_000, "Baking bread · 2 min"],
      [0, "Baking bread"],
    ]) {
      const job = crafted({ duration_ms: ms, stage: "write", progress: 0.62 });
      const { page, close } = await queuePage(host, job.id, (p) => answerCommand(p, "get_job", job));
      try {
        await page.waitForSelector("main[data-status=running]");
        assert.equal(await text(page, "[data-subline]"), line);
        // The bar says its value; the live region names the stage, not the percent.
        const bar = page.getByRole("progressbar", { name: "Progress" });
        assert.deepEqual(
          await bar.evaluate((e) => ["valuemin", "valuemax", "valuenow"].map((a) => e.getAttribute(`aria-${a}`))),
          ["0", "100", "62"],
        );
        assert.equal(await page.locator("main [role=status]").innerText(), await page.locator("li[data-state=running] > span.flex-1").innerText());
        if (ms === 90_000) await screenshot(page, "queue-running");
        if (ms === 90_000) await audit(page, "queue running");
      } finally {
        await close();
      }
    }
  });

  it("drops the running mark's pulse for a user who asks for reduced motion, and keeps it turning", async () => {
    const job = crafted({ stage: "write", progress: 0.62 });
    const { page, close } = await queuePage(host, job.id, (p) => answerCommand(p, "get_job", job));
    try {
      await page.waitForSelector("main[data-status=running]");
      const animations = () =>
        page.evaluate(() =>
          [".qy-pulse", ".qy-spin"].map((s) => getComputedStyle(document.querySelector(`[data-mark=moving] ${s}`)).animationName),
        );
      assert.deepEqual(await animations(), ["none", "spin-slow"]);
      await page.emulateMedia({ reducedMotion: "no-preference" });
      assert.deepEqual(await animations(), ["pulse-ring", "spin-slow"]);
    } finally {
      await close();
    }
  });

  it("shows an id that names no job as not found, with a way back", async () => {
    const { page, close } = await queuePage(host, "7e0a0b8c-0000-4000-8000-000000000000");
    try {
      await page.getByText("This page could not be found.").waitFor();
      await screenshot(page, "queue-not-found");
      await page.getByRole("button", { name: "Back" }).click();
      await page.waitForURL(`${host.address}/`);
    } finally {
      await close();
    }
  });

  it("shows a failure at outline, retries it for real and opens the editor once done", async () => {
    const proxy = await modelProxy(host);
    const { page, close } = await queuePage(host, undefined);
    try {
      proxy.fail("outline", "The model refused the outline.");
      const job = await createJob(host, { ...thorough, extra_instructions: "Write for bakers." });
      const failed = await waitForJob(host, job.id, (j) => j.status === "failed");
      // A sentence for the user: the stage is marked on its row, not named in front.
      assert.equal(failed.error, "The AI provider refused the request. It said: The model refused the outline.");
      await page.goto(`${host.address}/queue/?id=${job.id}`);
      await page.waitForSelector("main[data-status=failed]");
      assert.equal(await text(page, "h1"), "Something went wrong");
      assert.equal(await page.locator("header [data-title]").innerText(), "Analysis failed");
      assert.equal(await text(page, "[data-subline]"), failed.error);
      assert.equal(await page.locator("main [role=alert]").innerText(), failed.error);
      const shown = await rows(page);
      const at = shown.indexOf("outline:failed");
      assert.ok(at > 0, shown.join(" "));
      assert.ok(shown.slice(0, at).every((row) => row.endsWith(":done")));
      assert.ok(shown.slice(at + 1).every((row) => row.endsWith(":waiting")));
      await page.locator("li[data-stage=outline]").getByText("Failed", { exact: true }).waitFor();
      await screenshot(page, "queue-failed");
      await audit(page, "queue failed");

      // Back opens the form as it was filled for the job.
      await page.getByRole("button", { name: "Back" }).click();
      await page.waitForURL((url) => url.pathname === "/" && url.searchParams.get("from") === job.id);
      await hydrated(page, "main[data-page=new-analysis]");
      await page.getByTestId("customize").click();
      await until(
        async () => (await page.getByLabel("Extra instructions for the text").inputValue()) === "Write for bakers.",
        "the instructions the job was made with",
      );
      await page.goto(`${host.address}/queue/?id=${job.id}`);
      await page.waitForSelector("main[data-status=failed]");

      proxy.hold("outline");
      proxy.pass("outline");
      await page.getByRole("button", { name: "Retry" }).click();
      await page.waitForSelector("main[data-status=queued], main[data-status=running]");
      assert.equal(await text(page, "h1"), "Analysing video");
      assert.equal(await page.locator("header [data-title]").innerText(), "Analysing…");
      assert.equal(await page.getByRole("button", { name: "Retry" }).count(), 0);
      await page.waitForSelector("li[data-stage=outline][data-state=running]");
      assert.equal(await page.locator("li[data-stage=topics][data-state=done]").count(), 1);
      proxy.release();
      await page.waitForURL(`${host.address}/editor/?id=${job.id}`, { timeout: jobWaitLimit });
    } finally {
      await close();
      await proxy.close();
    }
  });

  it("moves to the editor 600 ms after done, and not when the page is left first", async () => {
    const job = await createJob(host);
    await waitForJob(host, job.id, (j) => j.status === "done");
    for (const leave of [false, true]) {
      const { page, close } = await openBrowser(host);
      try {
        await page.setViewportSize({ width: 1000, height: 1300 });
        const release = await holdCommand(page, "get_job");
        await page.clock.install();
        await page.goto(`${host.address}/queue/?id=${job.id}`);
        await hydrated(page, "main[data-page=queue]");
        await page.clock.pauseAt(Date.now() + 60_000);
        release();
        // The paused clock also holds the cache's notifications: step it a
        // millisecond at a time until the page shows the done job.
        while ((await page.locator("main[data-status=done]").count()) === 0) await page.clock.runFor(1);
        assert.ok((await rows(page)).every((row) => row.endsWith(":done")));
        if (!leave) {
          // The bar's 300 ms transition runs on the real clock.
          await animationsDone(page);
          await screenshot(page, "queue-done");
        }
        await page.clock.runFor(590);
        assert.match(page.url(), /\/queue\//);
        if (leave) {
          await page.evaluate(() => window.next.router.push("/history/"));
          await page.waitForSelector("main[data-page=history]");
          await page.clock.runFor(1_000);
          await page.clock.resume();
          // A move the left page still made would be under way by now.
          await settled(page);
          assert.match(page.url(), /\/history\//);
        } else {
          await page.clock.runFor(10);
          await page.clock.resume();
          await page.waitForURL(`${host.address}/editor/?id=${job.id}`);
        }
      } finally {
        await close();
      }
    }
  });

  it("cancels a running job, and shows a paused one as paused", async () => {
    const proxy = await modelProxy(host);
    try {
      for (const how of ["cancel", "pause"]) {
        proxy.hold("outline");
        const job = await createJob(host, thorough);
        await waitForJob(host, job.id, (j) => j.stage === "outline");
        const { page, close } = await queuePage(host, job.id);
        try {
          await page.waitForSelector("main[data-status=running]");
          assert.equal(await page.locator("header [data-title]").innerText(), "Analysing…");
          assert.equal(await page.locator("[data-mark]").getAttribute("data-mark"), "moving");
          if (how === "cancel") {
            const cancelled = page.waitForResponse((r) => new URL(r.url()).pathname === "/ipc/cancel_job");
            await page.getByRole("button", { name: "Cancel job" }).click();
            assert.equal((await cancelled).status(), 200);
          } else {
            await call(host, "pause_job", { id: job.id });
          }
          // The running stage ends once its model call returns.
          proxy.release();
          const label = how === "cancel" ? "Cancelled" : "Paused";
          await page.waitForSelector(`main[data-status=${how === "cancel" ? "cancelled" : "paused"}]`, { timeout: jobWaitLimit });
          assert.equal(await text(page, "h1"), label);
          assert.equal(await page.getByRole("button", { name: "Cancel job" }).count(), 0);
          // The title strip says what happened and offers no cancel; the mark stands still.
          assert.equal(await page.locator("header [data-title]").innerText(), `Analysis ${label.toLowerCase()}`);
          assert.equal(await page.locator("header").getByRole("link", { name: "Cancel" }).count(), 0);
          assert.deepEqual(await page.locator("[data-mark] *").evaluateAll((all) => [...new Set(all.map((e) => getComputedStyle(e).animationName))]), ["none"]);
          await page.getByRole("button", { name: "Back" }).waitFor();
          assert.ok((await rows(page)).some((row) => row.endsWith(":plain")));
          await screenshot(page, `queue-${how === "cancel" ? "cancelled" : "paused"}`);
          await audit(page, `queue ${how === "cancel" ? "cancelled" : "paused"}`);
        } finally {
          await close();
        }
      }
    } finally {
      await proxy.close();
    }
  });
});
