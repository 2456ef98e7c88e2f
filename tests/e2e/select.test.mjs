// The dropdown Select in Chromium: where its list goes, its keys, and what
// closes it. The fixture page is the bundled component with the export's
// own stylesheet, served at the host's address from inside the browser.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { selectFixtureScript } from "./frame-helpers.mjs";
import { animationsDone, openBrowser, painted, screenshot, startHost } from "./harness.mjs";

const letters = ["Alpha", "Bravo", "Charlie", "Delta", "Echo"].map((label) => ({ value: label[0], label }));
const languages = [
  { value: "auto", label: "Detect automatically", hint: "From the first minute of speech" },
  { value: "en", label: "English", badge: "Best" },
  ...["Dutch", "French", "German", "Spanish", "Italian", "Portuguese", "Swedish", "Danish", "Norwegian"].map((label) => ({
    value: label.slice(0, 2).toLowerCase(),
    label,
  })),
  ...Array.from({ length: 20 }, (_, i) => ({ value: i, label: `Language ${i}` })),
];

describe("Select", () => {
  let host;
  let browser;
  let page;
  let fixture;
  before(async () => {
    host = await startHost();
    const script = await selectFixtureScript();
    const start = await (await fetch(`${host.address}/`)).text();
    const styles = [...start.matchAll(/<link rel="stylesheet" href="([^"]+)"/g)].map((m) => m[1]);
    assert.ok(styles.length > 0, "the export names its stylesheet");
    fixture = `<!doctype html><html lang="en" class="qy-font-inter qy-font-dm-mono"><head><meta charset="utf-8">${styles.map((href) => `<link rel="stylesheet" href="${href}">`).join("")}</head>
      <body><div id="root"></div><script>${script.replace(/<\/script/g, "<\\/script")}</script></body></html>`;
    browser = await openBrowser(host, { withBridge: false });
  });
  after(async () => {
    assert.deepEqual(browser.leaks, []);
    await browser.close();
    await host.stop();
  });

  beforeEach(async () => {
    page = browser.page;
    await page.setViewportSize({ width: 1000, height: 800 });
    await page.route(`${host.address}/select-fixture/`, (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: fixture }),
    );
    await page.goto(`${host.address}/select-fixture/`);
  });

  const mount = (setup) => page.evaluate((s) => window.mountSelect(s), setup);
  const button = () => page.getByRole("combobox");
  const list = () => page.getByRole("listbox");
  const box = (locator) => locator.boundingBox();
  const activeIndex = () =>
    list().evaluate((l) => [...l.children].findIndex((o) => o.getAttribute("data-active") === "true"));
  const focusedRole = () => page.evaluate(() => document.activeElement?.getAttribute("role") ?? document.activeElement?.id);

  it("opens upwards 40 px above the bottom edge with more room above, at most 340 px high", async () => {
    await mount({ options: languages, value: "en", box: { left: 100, bottom: 40, width: 300 } });
    await button().click();
    const [b, l] = [await box(button()), await box(list())];
    assert.ok(Math.abs(l.y + l.height - (b.y - 6)) <= 1, `list bottom ${l.y + l.height}, button top ${b.y}`);
    assert.ok(l.height <= 340 && l.height > 300, `height ${l.height}`);
    await animationsDone(page);
    await screenshot(page, "select-open-upwards");
  });

  it("opens downwards, a 120 px button giving a 200 px list kept 8 px inside the right edge", async () => {
    await mount({ options: letters, value: "B", box: { top: 100, left: 1000 - 125, width: 120 } });
    await button().click();
    const [b, l] = [await box(button()), await box(list())];
    assert.equal(Math.round(b.width), 120);
    assert.equal(Math.round(l.width), 200);
    assert.equal(Math.round(l.x + l.width), 1000 - 8);
    assert.equal(Math.round(l.y), Math.round(b.y + b.height + 6));
    await mount({ options: languages, value: "en", box: { top: 100, left: 100, width: 320 } });
    await page.getByRole("combobox").last().click();
    await animationsDone(page);
    await screenshot(page, "select-open-downwards");
  });

  it("pops its list open, but not for a user who asks for reduced motion", async () => {
    await mount({ options: letters, value: "B", box: { top: 100, left: 100, width: 300 } });
    const animation = () => list().evaluate((l) => getComputedStyle(l).animationName);
    await button().click();
    assert.equal(await animation(), "none");
    await page.keyboard.press("Escape");
    await page.emulateMedia({ reducedMotion: "no-preference" });
    try {
      await button().click();
      assert.equal(await animation(), "qy-pop");
      // Where it lands is read once it has ended.
      await animationsDone(page);
      const [b, l] = [await box(button()), await box(list())];
      assert.equal(Math.round(l.y), Math.round(b.y + b.height + 6));
      assert.equal(Math.round(l.width), 300);
    } finally {
      await page.emulateMedia({ reducedMotion: "reduce" });
    }
  });

  it("moves with the keys, stopping at the ends, and chooses with Enter", async () => {
    await mount({ options: letters, value: "B", box: { top: 100, left: 100, width: 300 } });
    await button().focus();
    await page.keyboard.press("ArrowDown");
    assert.equal(await activeIndex(), 1, "opening starts on the selected entry");
    assert.equal(await focusedRole(), "listbox");
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowDown");
    assert.equal(await activeIndex(), 4);
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowUp");
    assert.equal(await activeIndex(), 0);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    assert.equal(await list().count(), 0);
    assert.deepEqual(await page.evaluate(() => window.chosen), ["B"]);
    assert.equal(await focusedRole(), "combobox");
    await page.keyboard.press(" ");
    await page.getByRole("option", { name: "Echo" }).click();
    assert.deepEqual(await page.evaluate(() => window.chosen), ["B", "E"]);
    assert.equal(await button().innerText(), "Echo");
  });

  it("Escape gives the focus back to the button; Tab and an outside press close without it", async () => {
    await mount({ options: letters, value: "A", box: { top: 100, left: 100, width: 300 } });
    await button().focus();
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    assert.equal(await list().count(), 0);
    assert.equal(await focusedRole(), "combobox");

    // From here on, count every time the button takes the focus.
    await button().evaluate((b) => {
      window.buttonFocused = 0;
      b.addEventListener("focus", () => window.buttonFocused++);
    });
    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    assert.equal(await list().count(), 0);
    assert.equal(await page.evaluate(() => window.buttonFocused), 0, "Tab");
    await button().click();
    await page.evaluate(() => (window.buttonFocused = 0));
    await page.mouse.click(700, 600);
    assert.equal(await list().count(), 0);
    assert.equal(await page.evaluate(() => window.buttonFocused), 0, "outside press");
    assert.deepEqual(await page.evaluate(() => window.chosen), []);
  });

  it("a disabled Select opens neither by click nor by key", async () => {
    await mount({ options: letters, value: "A", disabled: true, box: { top: 100, left: 100, width: 300 } });
    await button().click({ force: true });
    await button().dispatchEvent("keydown", { key: "Enter" });
    await page.keyboard.press("ArrowDown");
    assert.equal(await list().count(), 0);
  });

  it("closes when the area scrolls the button out of the window, not when the list scrolls", async () => {
    await mount({ options: languages, value: "auto", box: { top: 300, left: 100, width: 300 }, areaHeight: 3000 });
    const scrollArea = (top) => page.locator("#area").evaluate((a, t) => (a.scrollTop = t), top);
    await button().click();
    await list().evaluate((l) => (l.scrollTop = 200));
    await painted(page);
    assert.equal(await list().count(), 1, "scrolling inside the list closed it");
    assert.ok((await list().evaluate((l) => l.scrollTop)) > 0);

    const before = await box(button());
    await scrollArea(100);
    await painted(page);
    const [b, l] = [await box(button()), await box(list())];
    assert.equal(Math.round(before.y - b.y), 100, "the area scrolled");
    assert.equal(Math.round(l.y), Math.round(b.y + b.height + 6), "a scroll that keeps the button places the list again");

    await scrollArea(2000);
    await painted(page);
    assert.equal(await list().count(), 0);
  });

  it("an unmatched value shows Choose… and opening makes the first entry active", async () => {
    await mount({ options: letters, value: "Z", box: { top: 100, left: 100, width: 300 } });
    assert.equal(await button().innerText(), "Choose…");
    await button().click();
    assert.equal(await activeIndex(), 0);
    assert.equal(await page.locator("[role=option][aria-selected=true]").count(), 0);
  });
});
