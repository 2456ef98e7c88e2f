import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { hydrated, openBrowser, screenshot, settled } from "./harness.mjs";
import { audit } from "./audit.mjs";
import { callCount, dayOf, until } from "./pages.mjs";
import { call, control, createJob, doneJob, holdCommand, modelProxy, startJobHost, waitForJob } from "./jobs.mjs";

async function historyPage(host, prepare = async () => {}) {
  const browser = await openBrowser(host);
  await prepare(browser.page);
  await browser.page.goto(`${host.address}/history/`);
  await hydrated(browser.page, "main[data-page=history]");
  return browser;
}

const cardOf = (page, id) => page.locator(`li[data-job-id="${id}"]`);
const deletes = async (host) => (await control(host, "calls")).filter((name) => name === "delete_job").length;

describe("the history page", () => {
  let host;
  before(async () => {
    host = await startJobHost();
  });
  after(() => host.stop());

  it("says so while loading, when empty, and shows the heading alone when the list fails", async () => {
    let release;
    const loading = await historyPage(host, async (page) => (release = await holdCommand(page, "list_jobs")));
    try {
      await loading.page.getByText("Loading…").waitFor();
      await screenshot(loading.page, "history-loading");
    } finally {
      release();
      await loading.close();
    }
    const empty = await historyPage(host);
    try {
      const line = empty.page.locator("main p");
      await line.getByRole("link", { name: "Analyse your first video" }).waitFor();
      assert.equal(await line.innerText(), "Nothing here yet. Analyse your first video.");
      assert.equal(await line.getByRole("link").getAttribute("href"), "/");
      await screenshot(empty.page, "history-empty");
      await audit(empty.page, "history empty");
    } finally {
      await empty.close();
    }
    const listed = await callCount(host, "list_jobs");
    await control(host, "fail", { command: "list_jobs", error: { kind: "internal", message: "disk I/O error" } });
    const failed = await historyPage(host);
    try {
      await until(async () => (await callCount(host, "list_jobs")) > listed, "the failing list_jobs call");
      const main = failed.page.locator("main");
      await until(async () => (await main.innerText()).trim() === "History", "the heading alone");
      await settled(failed.page);
      assert.equal((await main.innerText()).trim(), "History");
      await screenshot(failed.page, "history-error");
    } finally {
      await failed.close();
    }
  });

  it("confirms one card at a time; Cancel calls nothing; Delete removes card, row and folder", async () => {
    const first = await doneJob(host);
    const second = await doneJob(host);
    const folder = await call(host, "get_project_dir", { jobId: first.id });
    assert.ok(existsSync(folder));
    const { page, close } = await historyPage(host);
    try {
      await cardOf(page, second.id).waitFor();
      const ids = await page.$$eval("li[data-job-id]", (cards) => cards.map((c) => c.dataset.jobId));
      assert.deepEqual(ids.slice(0, 2), [second.id, first.id], "newest first");
      assert.equal(await cardOf(page, first.id).getByRole("link").getAttribute("href"), `/editor/?id=${first.id}`);
      const days = [dayOf(first.created_at)];
      const lines = (await cardOf(page, first.id).innerText()).split("\n").map((line) => line.trim());
      days.push(dayOf(first.created_at));
      const day = days.find((d) => lines[1] === `${d} · 1 min`) ?? days[0];
      assert.deepEqual(lines, [first.title ?? first.source_url, `${day} · 1 min`, "Done"]);

      await cardOf(page, first.id).hover();
      await cardOf(page, first.id).getByRole("button", { name: "Delete" }).click();
      await cardOf(page, second.id).hover();
      await cardOf(page, second.id).getByRole("button", { name: "Delete" }).click();
      assert.equal(await page.getByRole("button", { name: "Cancel" }).count(), 1);
      assert.equal(await cardOf(page, second.id).getByRole("button", { name: "Cancel" }).count(), 1);
      await screenshot(page, "history-full");
      await audit(page, "history full");

      const before = await deletes(host);
      await cardOf(page, second.id).getByRole("button", { name: "Cancel" }).click();
      assert.equal(await page.getByRole("button", { name: "Cancel" }).count(), 0);
      assert.equal(await deletes(host), before);

      await cardOf(page, first.id).hover();
      await cardOf(page, first.id).getByRole("button", { name: "Delete" }).click();
      await cardOf(page, first.id).getByRole("button", { name: "Delete" }).click();
      await cardOf(page, first.id).waitFor({ state: "detached" });
      assert.ok(!(await call(host, "list_jobs")).some((job) => job.id === first.id));
      assert.ok(!existsSync(folder));
    } finally {
      await close();
    }
  });

  it("shows the core's refusal to delete a running job; once cancelled it goes", async () => {
    const proxy = await modelProxy(host);
    proxy.hold("outline");
    const job = await createJob(host, { depth: "thorough" });
    await waitForJob(host, job.id, (j) => j.stage === "outline");
    const { page, close } = await historyPage(host);
    try {
      const card = cardOf(page, job.id);
      await card.waitFor();
      await card.hover();
      await card.getByRole("button", { name: "Delete" }).click();
      await card.getByRole("button", { name: "Delete" }).click();
      await card.getByRole("alert").waitFor();
      assert.equal(await card.getByRole("alert").innerText(), "cancel the job before deleting it");

      await call(host, "cancel_job", { id: job.id });
      proxy.release();
      await waitForJob(host, job.id, (j) => j.status === "cancelled");
      await card.hover();
      await card.getByRole("button", { name: "Delete" }).click();
      await card.getByRole("button", { name: "Delete" }).click();
      await card.waitFor({ state: "detached" });
    } finally {
      await close();
      await proxy.close();
    }
  });
});
