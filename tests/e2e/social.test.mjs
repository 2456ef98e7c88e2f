import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshot } from "./harness.mjs";
import { audit } from "./audit.mjs";
import { control, modelProxy, startFinishedJobHost } from "./jobs.mjs";
import { button, openPanel } from "./publish-helpers.mjs";

// The social post request is a plain chat: no schema name.
const social = "";

const platformButton = (page, platform) => page.locator(`[data-platform=${platform}]`);
const chosen = (page) => page.locator("[data-platform][data-chosen=true]");
const box = (page) => page.getByRole("textbox", { name: "Post text" });
const counter = (page) => page.locator("[data-counter]");

/** Waits until the text box holds `text`. */
const shows = (page, text) =>
  page.waitForFunction((t) => document.querySelector("[data-social-panel] textarea")?.value === t, text, { timeout: 60_000 });

describe("the social posts panel", () => {
  let host;
  let job;
  let model;
  before(async () => {
    ({ host, job } = await startFinishedJobHost());
    model = await modelProxy(host);
  });
  after(async () => {
    await model.close();
    await host.stop();
  });

  it("starts with the five platforms, none chosen, and hides the text while a post is written", async () => {
    const { page, close } = await openPanel(host, job.id, "Social posts");
    try {
      const labels = await page.locator("[data-platform]").allInnerTexts();
      assert.deepEqual(labels, ["LinkedIn", "Facebook", "Instagram", "X post", "X thread"]);
      assert.equal(await chosen(page).count(), 0);
      assert.equal(await box(page).count(), 0);
      await screenshot(page, "social-empty");

      const linkedin = ("Fresh bread every day. ".repeat(60)).slice(0, 1200);
      model.answer(social, linkedin);
      model.hold(social);
      await platformButton(page, "linkedin").click();
      await page.getByText("Writing the post…").waitFor();
      for (const entry of await page.locator("[data-platform]").all()) assert.equal(await entry.isDisabled(), true);
      assert.equal(await chosen(page).getAttribute("data-platform"), "linkedin");
      await screenshot(page, "social-writing");
      model.release();
      await box(page).waitFor();
      assert.equal(await box(page).inputValue(), linkedin);
      assert.equal(await counter(page).innerText(), "1200 characters");
      assert.equal(await box(page).getAttribute("rows"), "5");

      // An X post over its limit is counted against it in the accent colour.
      model.answer(social, "x".repeat(281));
      await platformButton(page, "x_post").click();
      await shows(page, "x".repeat(281));
      assert.equal(await counter(page).innerText(), "281/280 characters");
      const accent = await page.evaluate(() => getComputedStyle(document.body).getPropertyValue("--accent"));
      const colour = await counter(page).evaluate((el) => getComputedStyle(el).color);
      const expected = await page.evaluate((value) => {
        const probe = document.createElement("span");
        probe.style.color = value;
        document.body.append(probe);
        const shown = getComputedStyle(probe).color;
        probe.remove();
        return shown;
      }, accent.trim());
      assert.equal(colour, expected);
    } finally {
      model.unanswer(social);
      await close();
    }
  });

  it("keeps the old text when a request fails, and copies a thread as one text", async () => {
    const { page, close } = await openPanel(host, job.id, "Social posts");
    try {
      model.answer(social, "A LinkedIn post about bread.");
      await platformButton(page, "linkedin").click();
      await shows(page, "A LinkedIn post about bread.");

      model.unanswer(social);
      model.fail(social, "The model is not available.");
      await platformButton(page, "facebook").click();
      // Said at once to a screen reader, as well as shown.
      const error = page.getByRole("alert").and(page.locator("[data-social-error]"));
      await error.waitFor({ timeout: 60_000 });
      assert.match(await error.innerText(), /The model is not available\.$/);
      assert.equal(await chosen(page).getAttribute("data-platform"), "facebook");
      assert.equal(await box(page).inputValue(), "A LinkedIn post about bread.");
      await screenshot(page, "social-error");

      // A server fault is told in a plain sentence, not in the server's words.
      model.fail(social, "upstream exploded", 500);
      await platformButton(page, "instagram").click();
      await page.waitForFunction(
        () => document.querySelector("[data-social-error]")?.innerText.includes("had an error"),
        null,
        { timeout: 120_000 },
      );
      assert.equal(await error.innerText(), "The AI provider had an error. Try again in a moment.");
      assert.equal(await box(page).inputValue(), "A LinkedIn post about bread.");

      model.pass(social);
      const thread = "1/3 Bread needs time.\n---\n2/3 Let the dough rest.\n---\n3/3 Bake until brown.";
      model.answer(social, thread);
      await platformButton(page, "x_thread").click();
      await shows(page, thread);
      assert.equal(await error.count(), 0, "a new request clears the error");
      assert.equal(await counter(page).innerText(), `${thread.length} characters`);
      assert.equal(await box(page).getAttribute("rows"), "6");
      await screenshot(page, "social-full");
      await audit(page, "social full");
      await button(page, "Copy").click();
      await button(page, "Copied").waitFor();
      assert.equal((await control(host, "clipboard")).written, thread);
      await button(page, "Copy").waitFor();

      // An edited text is what is counted and copied; an emptied one hides the box until the next post.
      await box(page).fill("Short.");
      assert.equal(await counter(page).innerText(), "6 characters");
      await box(page).fill("");
      assert.equal(await box(page).count(), 0);
      assert.equal(await chosen(page).count(), 0);
      await button(page, "X thread").click();
      await shows(page, thread);
      model.answer(social, "1/2 Another try.\n---\n2/2 Same bread.");
      await button(page, "Write another version").click();
      await shows(page, "1/2 Another try.\n---\n2/2 Same bread.");
      assert.equal(await chosen(page).getAttribute("data-platform"), "x_thread");
    } finally {
      model.unanswer(social);
      await close();
    }
  });
});
