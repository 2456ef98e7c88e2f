// The test host's controls, seen from a page through the bridge as the
// pages' own tests will use them.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { call, control, hydrated, openBrowser, startHost } from "./harness.mjs";
import { until } from "./pages.mjs";

describe("the test host's controls", () => {
  let host;
  let browser;
  let page;
  const invoke = (name, args) =>
    page.evaluate(
      ([n, a]) => window.__QUILLORY_BRIDGE__.invoke(n, a).then((value) => ({ value }), (error) => ({ error })),
      [name, args],
    );
  before(async () => {
    host = await startHost();
    // Past the first-run wizard, so "/" stays.
    await call(host, "set_setting", { key: "setup_complete", valueJson: "true" });
    browser = await openBrowser(host);
    page = browser.page;
    await page.goto(`${host.address}/`);
    await hydrated(page, "main[data-page=new-analysis]");
  });
  after(async () => {
    await browser.close();
    await host.stop();
  });

  it("answers file dialogs as scripted and records what they showed", async () => {
    assert.deepEqual(await invoke("pick_video_file"), { value: null });
    await control(host, "dialogs", { open: "/videos/talk.mp4" });
    assert.deepEqual(await invoke("pick_video_file"), { value: "/videos/talk.mp4" });
    await control(host, "dialogs", { open: null });
    assert.deepEqual(await invoke("pick_video_file"), { value: null });
    assert.deepEqual(await control(host, "dialogs"), { open: ["Video", "Video", "Video"], save: [], folder: 0 });
  });

  it("gives the scripted clipboard text and keeps what was copied", async () => {
    await control(host, "clipboard", { text: "  https://www.youtube.com/watch?v=dQw4w9WgXcQ\n" });
    assert.deepEqual(await invoke("read_clipboard_video_link"), {
      value: "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
    });
    assert.deepEqual(await invoke("copy_to_clipboard", { text: "# Title" }), { value: null });
    assert.deepEqual(await control(host, "clipboard"), { written: "# Title", html: null });
  });

  it("records the addresses the browser was asked to open, opening nothing", async () => {
    assert.deepEqual(await invoke("open_own_video_page", { site: "vimeo" }), { value: null });
    const opened = await control(host, "opened");
    assert.equal(opened.length, 1);
    assert.match(opened[0], /^https:\/\/vimeo\.com\//);
  });

  it("sends drag events to the page's drop handler", async () => {
    await page.evaluate(() => {
      window.__drops = [];
      return window.__QUILLORY_BRIDGE__.onDragDrop((e) => window.__drops.push(e));
    });
    const drop = { type: "drop", paths: ["/videos/a.mp4"], position: { x: 3, y: 4 } };
    // The stream registers when its request arrives: send until the page has heard.
    await until(async () => {
      await control(host, "drag", drop);
      return (await page.evaluate(() => window.__drops.length)) > 0;
    }, "the page hearing the drop");
    assert.deepEqual((await page.evaluate(() => window.__drops))[0], drop);
  });

  it("holds a command's answer until released, and fails its next call as told", async () => {
    await control(host, "hold", { command: "app_info" });
    await page.evaluate(() => {
      window.__answered = false;
      window.__QUILLORY_BRIDGE__.invoke("app_info").then(() => (window.__answered = true));
    });
    await until(async () => (await control(host, "calls")).includes("app_info"), "the held call");
    // A call made after it is answered while it stays held.
    assert.ok("value" in (await invoke("get_setting", { key: "setup_complete" })));
    assert.equal(await page.evaluate(() => window.__answered), false);
    await control(host, "release", { command: "app_info" });
    await page.waitForFunction(() => window.__answered);

    const error = { kind: "internal", message: "disk full" };
    await control(host, "fail", { command: "app_info", error });
    assert.deepEqual(await invoke("app_info"), { error });
    assert.ok("value" in (await invoke("app_info")));
  });
});
