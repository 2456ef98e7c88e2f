import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { screenshot } from "./harness.mjs";
import { audit } from "./audit.mjs";
import { call, control, holdCommand, startFinishedJobHost } from "./jobs.mjs";
import { until } from "./pages.mjs";
import { addWebsite, addWordpress, button, exchanges, openPanel, removeTargets, withPictures } from "./publish-helpers.mjs";

const panel = (page) => page.locator("[data-publish-panel]");
const row = (page, id) => page.locator(`[data-target-id="${id}"]`);
const sendButton = (page) => page.locator("[data-send]");
const stored = (page) => page.evaluate(() => localStorage.getItem("quillory.publish.sites"));

async function chooseMode(page, label) {
  await page.getByRole("combobox", { name: "How to publish" }).click();
  await page.getByRole("option", { name: new RegExp(`^${label}`) }).click();
}

/** Ticks exactly `ids`, in that order, starting from "None". */
async function tick(page, ids) {
  await button(page, "None").click();
  for (const id of ids) await row(page, id).getByRole("checkbox").check();
}

const resultOf = (page, id) => row(page, id).locator("[data-result]");
async function settled(page, id) {
  const result = resultOf(page, id);
  await page.waitForFunction((el) => el && el.dataset.result !== "sending", await result.elementHandle(), { timeout: 60_000 });
  return { state: await result.getAttribute("data-result"), text: await result.locator("p").first().innerText() };
}

describe("the publish panel", () => {
  let host;
  let job;
  before(async () => {
    ({ host, job } = await startFinishedJobHost(["--wordpress", "--website"]));
  });
  after(async () => {
    await host.stop();
  });

  it("without targets invites to Settings and still offers the copies and the Markdown export", async () => {
    const { page, close } = await openPanel(host, job.id, "Publish");
    try {
      await page.getByText("Connect a website in Settings").waitFor();
      assert.match(await page.getByRole("link", { name: "Connect a website in Settings" }).getAttribute("href"), /^\/settings\/?$/);
      assert.equal(await sendButton(page).count(), 0);
      for (const name of ["Copy HTML", "Copy HTML with images inside", "Copy Markdown", "Download PDF", "Save as Markdown files…"]) {
        await button(page, name).waitFor();
      }
      await screenshot(page, "publish-panel-empty");
    } finally {
      await close();
    }
  });

  describe("with targets", () => {
    const ids = {};
    before(async () => {
      // Listed by name: the refusing site first, then the two websites, then WordPress.
      ids.refusing = await addWebsite(host, "A refusing site", { images: "none", route: "/api/missing" });
      ids.pictures = await addWebsite(host, "B website", { images: "multipart" });
      ids.plain = await addWebsite(host, "C website without pictures", { images: "none" });
      ids.wordpress = await addWordpress(host, "D WordPress");
    });

    it("chooses the first target when nothing usable is stored, without writing that back, and keeps ticks across a reload", async () => {
      const { page, close } = await openPanel(host, job.id, "Publish");
      try {
        await row(page, ids.refusing).waitFor();
        assert.equal(await row(page, ids.refusing).getAttribute("data-selected"), "true");
        assert.equal(await page.locator("[data-selected=true]").count(), 1);
        assert.equal(await stored(page), null);

        await page.evaluate(() => localStorage.setItem("quillory.publish.sites", JSON.stringify(["removed-1", "removed-2"])));
        await page.reload();
        await button(page, "Publish").click();
        await row(page, ids.refusing).waitFor();
        assert.equal(await row(page, ids.refusing).getAttribute("data-selected"), "true");
        assert.equal(await stored(page), '["removed-1","removed-2"]');

        await tick(page, [ids.wordpress, ids.pictures]);
        assert.equal(await stored(page), JSON.stringify([ids.wordpress, ids.pictures]));
        await page.reload();
        await button(page, "Publish").click();
        await row(page, ids.wordpress).waitFor();
        await until(async () => (await page.locator("[data-selected=true]").count()) === 2, "two ticks");
        assert.equal(await row(page, ids.pictures).getAttribute("data-selected"), "true");
        await button(page, "All").click();
        assert.deepEqual(JSON.parse(await stored(page)), [ids.refusing, ids.pictures, ids.plain, ids.wordpress]);
      } finally {
        await close();
      }
    });

    it("names the send by mode and count, and waits for the list with nothing to send", async () => {
      const { page, close } = await openPanel(host, job.id, "Publish");
      try {
        await row(page, ids.plain).waitFor();
        await tick(page, [ids.plain]);
        await chooseMode(page, "Publish now");
        assert.equal(await sendButton(page).innerText(), "Publish to 1 site");
        await chooseMode(page, "Save as draft");
        await tick(page, [ids.plain, ids.pictures]);
        assert.equal(await sendButton(page).innerText(), "Send draft to 2 sites");
        await button(page, "None").click();
        assert.equal(await sendButton(page).innerText(), "Choose a website");
        assert.equal(await sendButton(page).isDisabled(), true);
        await tick(page, [ids.plain, ids.pictures]);

        // Two ids are stored, but before the list arrives nothing can be sent.
        const release = await holdCommand(page, "list_export_targets");
        await page.reload();
        await button(page, "Publish").click();
        await sendButton(page).waitFor();
        assert.equal(await sendButton(page).innerText(), "Choose a website");
        assert.equal(await sendButton(page).isDisabled(), true);
        assert.equal(await page.locator("[data-target-id]").count(), 0);
        await screenshot(page, "publish-panel-loading");
        release();
        await row(page, ids.plain).waitFor();
        assert.equal(await sendButton(page).innerText(), "Send draft to 2 sites");
      } finally {
        await close();
      }
    });

    it("sends to one target after another and shows each answer in its row", async () => {
      const restore = await withPictures(host, job.id, 3);
      const { page, close } = await openPanel(host, job.id, "Publish");
      try {
        await row(page, ids.pictures).waitFor();
        await tick(page, [ids.pictures, ids.wordpress, ids.plain, ids.refusing]);
        const websiteBefore = (await exchanges(host, "website")).length;
        const wordpressBefore = (await exchanges(host, "wordpress")).length;
        await sendButton(page).click();

        assert.deepEqual(await settled(page, ids.pictures), { state: "ok", text: "Sent (201). Saved as a draft. 3 images." });
        const draft = await settled(page, ids.wordpress);
        assert.deepEqual(draft, { state: "ok", text: "Saved as a draft with 3 images." });
        assert.match(await resultOf(page, ids.wordpress).locator("[data-link]").innerText(), /wp-admin\/post\.php\?post=77&action=edit$/);
        assert.deepEqual(await settled(page, ids.plain), { state: "ok", text: "Sent (201). Saved as a draft." });
        const refused = await settled(page, ids.refusing);
        assert.equal(refused.state, "error");
        assert.equal(refused.text, "Nothing was found at this address. Check the API address.");
        await sendButton(page).getByText("Send draft to 4 sites").waitFor();

        // The fakes saw the first website's post end before WordPress's first request, and WordPress's last before the next website post.
        const website = (await exchanges(host, "website")).slice(websiteBefore).filter((e) => e.path.startsWith("/api/"));
        const wordpress = (await exchanges(host, "wordpress")).slice(wordpressBefore).filter((e) => e.path.startsWith("/wp-json/"));
        assert.deepEqual(website.map((e) => e.path), ["/api/posts", "/api/posts", "/api/missing"]);
        assert.ok(wordpress.length >= 4, "three pictures and the post");
        assert.ok(website[0].sent <= wordpress[0].arrived, "WordPress waits for the first website");
        assert.ok(wordpress.at(-1).sent <= website[1].arrived, "the second website waits for WordPress");
        await screenshot(page, "publish-panel-error");

        await tick(page, [ids.wordpress]);
        await chooseMode(page, "Publish now");
        await sendButton(page).click();
        assert.deepEqual(await settled(page, ids.wordpress), { state: "ok", text: "Published with 3 images." });
        const link = await resultOf(page, ids.wordpress).locator("[data-link]").innerText();
        assert.equal(link, `http://127.0.0.1:${host.ports.wordpress}/?p=77`);
        assert.equal(await resultOf(page, ids.pictures).count(), 0, "a new send clears the old rows");
        await button(resultOf(page, ids.wordpress), "Copy link").click();
        await button(resultOf(page, ids.wordpress), "Copied").waitFor();
        assert.equal((await control(host, "clipboard")).written, link);
        assert.equal(await row(page, ids.wordpress).getAttribute("data-selected"), "true", "copying keeps the tick");
      } finally {
        await close();
        await restore();
      }
    });

    it("takes digits typed while the field's calendar is open, and a day picked in it", async () => {
      const { page, close } = await openPanel(host, job.id, "Publish");
      try {
        await row(page, ids.wordpress).waitFor();
        await chooseMode(page, "Schedule for later");
        const field = page.getByLabel("Publish on");
        await field.click();
        await page.keyboard.press("Alt+ArrowDown");
        await page.keyboard.press("ControlOrMeta+A");
        await page.keyboard.type("2031-05-04 10:30");
        assert.equal(await field.inputValue(), "2031-05-04 10:30");
        const calendar = page.getByRole("group", { name: "Calendar" });
        const [may, sixth] = await page.evaluate(() => [
          new Date(2031, 4, 1).toLocaleString(undefined, { month: "long", year: "numeric" }),
          new Date(2031, 4, 6).toLocaleDateString(undefined, { day: "numeric", month: "long", year: "numeric" }),
        ]);
        assert.equal(await calendar.locator("[data-calendar-month]").innerText(), may);
        assert.equal(await calendar.getByRole("button", { pressed: true }).innerText(), "4");
        await screenshot(page, "publish-panel-calendar");
        // A day picked keeps the typed time; the calendar closes.
        await calendar.getByRole("button", { name: sixth, exact: true }).click();
        assert.equal(await field.inputValue(), "2031-05-06 10:30");
        await calendar.waitFor({ state: "detached" });
        assert.doesNotMatch(await page.locator("[data-schedule-note]").innerText(), /Pick a time/);
        // A half typed time is no time.
        await field.press("Backspace");
        assert.match(await page.locator("[data-schedule-note]").innerText(), /Pick a time in the future\.$/);
      } finally {
        await close();
      }
    });

    it("plans the post for WordPress and a website, refuses a time too soon and a second plan for the same site", async () => {
      const { page, close } = await openPanel(host, job.id, "Publish");
      try {
        await row(page, ids.wordpress).waitFor();
        await tick(page, [ids.wordpress, ids.pictures]);
        await chooseMode(page, "Schedule for later");
        const field = page.getByLabel("Publish on");
        const planned = await field.inputValue();
        assert.match(planned, /^\d{4}-\d{2}-\d{2} 09:00$/);
        assert.equal(await sendButton(page).innerText(), "Schedule for 2 sites");

        const soon = await page.evaluate(() => {
          const at = new Date(Date.now() + 30_000);
          const two = (n) => String(n).padStart(2, "0");
          return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}T${two(at.getHours())}:${two(at.getMinutes())}`;
        });
        await field.fill(soon);
        assert.equal(await sendButton(page).isDisabled(), true);
        assert.match(await page.locator("[data-schedule-note]").innerText(), /under Scheduled\. Pick a time in the future\.$/);

        await field.fill(planned);
        assert.equal(await sendButton(page).isEnabled(), true);
        assert.doesNotMatch(await page.locator("[data-schedule-note]").innerText(), /Pick a time/);
        await sendButton(page).click();
        const wordpress = await settled(page, ids.wordpress);
        const website = await settled(page, ids.pictures);
        assert.equal(wordpress.state, "ok");
        assert.match(wordpress.text, /^Scheduled\. WordPress publishes it on .*09:00.*, even if this computer is off\.$/);
        assert.match(website.text, /^Scheduled\. Quillory sends it on .*09:00.*\. Keep Quillory open until then\.$/);
        // Each result is a live region that read "Sending…" before.
        assert.equal(await resultOf(page, ids.pictures).getByRole("status").innerText(), website.text);
        await resultOf(page, ids.wordpress).locator("[data-link]").waitFor();
        await screenshot(page, "publish-panel-full");
        await audit(page, "publish panel full");

        const posts = await call(host, "list_scheduled_posts");
        const runAt = Math.floor(new Date(planned).getTime() / 1000);
        assert.deepEqual(posts.map((post) => [post.target_id, post.run_at]).sort(), [[ids.pictures, runAt], [ids.wordpress, runAt]].sort());

        await sendButton(page).click();
        const again = "This article is already scheduled for that site. Change its time under Scheduled.";
        assert.deepEqual(await settled(page, ids.wordpress), { state: "error", text: again });
        assert.deepEqual(await settled(page, ids.pictures), { state: "error", text: again });
      } finally {
        await close();
      }
    });
  });

  describe("copies and the Markdown export", () => {
    let out;
    before(() => {
      out = mkdtempSync(path.join(os.tmpdir(), "quillory-e2e-markdown-"));
    });
    after(() => rmSync(out, { recursive: true, force: true }));

    it("copies the article, says when a copy failed, and saves the Markdown files only into a chosen folder", async () => {
      const { page, close } = await openPanel(host, job.id, "Publish");
      try {
        await button(panel(page), "Copy Markdown").click();
        await button(panel(page), "Copied").waitFor();
        assert.ok((await control(host, "clipboard")).written.length > 0);
        await button(panel(page), "Copy HTML with images inside").click();
        const copied = await until(async () => {
          const now = await control(host, "clipboard");
          return now.html !== null && now;
        }, "the HTML copy");
        assert.match(copied.html, /<img [^>]*src="data:image\/jpeg;base64,/);
        assert.equal(copied.written, copied.html);
        await control(host, "fail", { command: "copy_to_clipboard", error: { kind: "internal", message: "no clipboard" } });
        await button(page, "Copy HTML").click();
        await page.getByText("Could not copy. Please try again.").waitFor();

        const markdown = button(page, "Save as Markdown files…");
        const before = (await control(host, "dialogs")).folder;
        await markdown.click();
        await until(async () => (await control(host, "dialogs")).folder > before, "the folder dialog");
        await until(() => markdown.isEnabled(), "the export to end");
        assert.equal(await page.locator("[data-section=markdown] p").count(), 1, "only the explanation");

        await control(host, "dialogs", { folder: out });
        await markdown.click();
        await page.locator("[data-markdown-saved]").waitFor();
        assert.equal(await page.locator("[data-markdown-saved]").innerText(), `Saved to ${out}`);
        const files = readdirSync(out, { recursive: true });
        assert.ok(files.some((name) => name.endsWith(".md")), files.join(", "));
      } finally {
        await close();
      }
    });

    it("saves a Hugo page bundle when that layout is chosen, and offers it again next time", async () => {
      const bundle = mkdtempSync(path.join(os.tmpdir(), "quillory-e2e-bundle-"));
      try {
        await control(host, "dialogs", { folder: bundle });
        const first = await openPanel(host, job.id, "Publish");
        try {
          const layout = first.page.getByLabel("Layout");
          await layout.selectOption({ label: "Hugo page bundle" });
          await button(first.page, "Save as Markdown files…").click();
          await first.page.locator("[data-markdown-saved]").waitFor();
          const files = readdirSync(bundle, { recursive: true });
          const index = files.find((name) => name.endsWith(`${path.sep}index.md`));
          assert.ok(index, files.join(", "));
          const text = readFileSync(path.join(bundle, index), "utf8");
          // The pictures sit beside the page and are linked from it, each with its alt text.
          const pictures = [...text.matchAll(/!\[([^\]]*)\]\(([^)]+)\)/g)];
          assert.ok(pictures.length > 0, text);
          for (const [, alt, src] of pictures) {
            assert.ok(alt.length > 0, text);
            assert.ok(!src.startsWith("/"), src);
            assert.ok(files.includes(path.join(path.dirname(index), src)), `${src} in ${files.join(", ")}`);
          }
        } finally {
          await first.close();
        }
        const again = await openPanel(host, job.id, "Publish");
        try {
          await until(async () => (await again.page.getByLabel("Layout").inputValue()) === "hugo_bundle", "the layout remembered");
        } finally {
          await again.close();
        }
      } finally {
        rmSync(bundle, { recursive: true, force: true });
      }
    });
  });
});
