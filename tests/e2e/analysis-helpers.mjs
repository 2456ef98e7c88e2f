// Helpers of the New Analysis page's browser tests: opening the page with
// a clean local storage, answering its controls, and reading back the job a
// press created from its row in the core.
import assert from "node:assert/strict";
import { call, control, hydrated, screenshot, waitLimit } from "./harness.mjs";
import { until } from "./pages.mjs";

export const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/**
 * Opens "/" with the stored choices cleared, or set to `stored`. The storage
 * is set on a plain text file of the export (same origin, no script of its
 * own), after the page before has been left, so the form loads only once.
 */
export async function openPage(host, page, stored = {}) {
  await page.goto(`${host.address}/index.txt`);
  await page.evaluate((entries) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, stored);
  await page.goto(`${host.address}/`);
  await hydrated(page, "main[data-page=new-analysis]");
}

export const submitButton = (page) => page.getByTestId("submit");

export async function answer(page, which) {
  const name = which === "yes" ? /Yes, it is mine/ : /No, it is someone else's/;
  await page.getByRole("radio", { name }).click();
}

/** Chooses `option` (a name, or a pattern for an entry with a hint) in the Select with `id`. */
export async function choose(page, id, option) {
  await page.locator(`#${id}`).click();
  await page.getByRole("option", typeof option === "string" ? { name: option, exact: true } : { name: option }).click();
}

export async function importFile(host, page, file) {
  await control(host, "dialogs", { open: file });
  await page.getByTestId("import-file").click();
  await page.getByTestId("import-file").getByText(file.split("/").pop()).waitFor();
}

/** Presses the button once and waits for the queue page; resolves to the options of the job's row. */
export async function submitAndRead(host, page) {
  await submitButton(page).click();
  await page.waitForURL((url) => /^\/queue\/?$/.test(url.pathname), { timeout: waitLimit });
  const id = new URL(page.url()).searchParams.get("id");
  assert.match(id, uuid);
  const job = await call(host, "get_job", { id });
  // Fixed for every job of this page.
  assert.equal(job.options.depth, "fast");
  assert.equal(job.options.style, "tutorial");
  assert.equal(job.options.model, null);
  return { ...job.options, source: job.source_url };
}

/** Waits until the host has seen a call of `command`, counting from `since`. */
export async function calledSince(host, command, since) {
  await until(async () => (await control(host, "calls")).slice(since).includes(command), `a call of ${command}`);
}

export const callCount = async (host) => (await control(host, "calls")).length;

/** Sends a window drag event until the page shows it heard one (its stream registers when its request arrives). */
export async function dropUntil(host, page, paths, heard) {
  await until(async () => {
    await control(host, "drag", { type: "drop", paths, position: { x: 10, y: 10 } });
    return heard();
  }, "the page hearing the drop");
}

/** A screenshot of the whole form: the window is made as tall as the page's scrolling area for it. */
export async function screenshotPage(page, name) {
  const size = page.viewportSize();
  const height = await page.evaluate(() => document.querySelector("main[data-page=new-analysis]").scrollHeight);
  await page.setViewportSize({ width: size.width, height: Math.max(size.height, height + 160) });
  await screenshot(page, name);
  await page.setViewportSize(size);
}
