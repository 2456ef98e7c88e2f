// The setup wizard in Chromium against the test host: the real environment
// check with programs missing or blocked, a small disk scripted in its answer,
// a real download from the model hub fake, and the settings Finish stores.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { control, hydrated, openBrowser, screenshot, startHost } from "./harness.mjs";
import { audit } from "./audit.mjs";
import { callCount, settingsRows, until } from "./pages.mjs";

// The host cannot shrink its disk: the report it gives is changed to 2.5 GB
// free, with the core's sentence for it.
const lowDisk = (real) => ({
  ...real,
  disk: { path: "/", free_bytes: 2_500_000_000, total_bytes: 500_000_000_000 },
  pipeline_ready: false,
  problems: [...real.problems, "Only 2.5 GB free on /; at least 3 GB is needed to process a video."],
});

describe("the setup wizard with a missing and a blocked program", () => {
  let host;
  let browser;
  before(async () => {
    host = await startHost(["--missing-yt-dlp", "--blocked-ffmpeg"]);
    browser = await openBrowser(host);
  });
  after(async () => {
    await browser.close();
    await host.stop();
  });

  it("shows them as Missing and Problem, a low disk as Low, the core's sentences, and blocks the button", async () => {
    const { page } = browser;
    await page.route("**/ipc/check_environment", async (route) => {
      const real = await (await route.fetch()).json();
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(lowDisk(real)) });
    });
    await page.goto(`${host.address}/setup`);
    await hydrated(page, "main[data-page=setup]");
    const tool = (name) => page.locator(`[data-row='${name}']`);
    await tool("Video downloader (yt-dlp)").getByText("Missing").waitFor();
    assert.match(await tool("Video downloader (yt-dlp)").innerText(), /Not found in this installation/);
    assert.match(await tool("Media processing (ffmpeg)").innerText(), /the system denied permission to run it[\s\S]*Problem/);
    assert.match(await tool("Disk space").innerText(), /2\.5 GB free of 500\.0 GB[\s\S]*Low/);
    const problems = await page.locator("[data-check=problems]").innerText();
    assert.match(problems, /^yt-dlp is missing from this installation/m);
    assert.match(problems, /^ffmpeg cannot run: /m);
    assert.match(problems, /^Only 2\.5 GB free on \//m);
    assert.equal(await page.locator("button[data-main]").isDisabled(), true);
    // What a screen reader hears once the check is in: that there is something to look at.
    assert.match(await page.locator("main [role=status]").innerText(), /^Check done: ([3-9]|\d\d) items to look at\.$/);
    await screenshot(page, "setup-step1-problems");
    await audit(page, "setup step1 problems");
  });
});

describe("the setup wizard with both local engines missing, on a 24 GB computer", () => {
  let host;
  let browser;
  before(async () => {
    host = await startHost(["--missing-engines", "--memory-24gb"]);
    browser = await openBrowser(host);
  });
  after(async () => {
    await browser.close();
    await host.stop();
  });

  it("states each size's total and the repeat, says what runs now, and that Finish's downloads wait for the engine", async () => {
    const { page } = browser;
    const main = page.locator("button[data-main]");
    const advice = page.locator("[data-engines-missing]");
    const now =
      "Quillory can make an article on this installation now from a video link that has captions, in Cloud mode with a provider you connect under AI Models. " +
      "A video file or a link without captions needs the speech recognition engine; " +
      "Local and Hybrid need the language & vision engine.";
    await page.goto(`${host.address}/setup`);
    await hydrated(page, "main[data-page=setup]");
    await page.locator("[data-row='Speech recognition engine']").getByText("Missing").waitFor();
    await main.click();
    await page.getByText("How should Quillory use AI?").waitFor();
    assert.equal(await advice.innerText(), now);
    const totals = page.locator("[data-size] > div:nth-child(3)");
    await page.locator("[data-size=lite]").getByText("8.0 GB").waitFor();
    assert.deepEqual(await totals.allInnerTexts(), ["8.0 GB", "14.5 GB", "14.5 GB · same models as Standard"]);
    await screenshot(page, "setup-step2-engines-missing");
    await page.locator("[data-size=lite]").click();
    await main.click();
    await page.getByText("Download your models").waitFor();
    assert.equal(await page.locator("[data-engine-state]").innerText(), "Missing");
    assert.equal(await advice.innerText(), now);
    assert.equal(
      await page.locator("[data-picks]").innerText(),
      "The Lite size picks Qwen 2.5 7B and Gemma 3 4B (vision); Quillory downloads them (8.0 GB) when you finish, " +
        "but they cannot run until the language & vision engine is installed.",
    );
    await screenshot(page, "setup-step3-engines-missing");
    await audit(page, "setup step3 engines missing");
    await page.getByRole("button", { name: "Back" }).click();
    await page.locator("[data-mode=cloud]").click();
    assert.equal(await advice.innerText(), now);
  });

  it("after Finish on the Local route AI Models shows the failed downloads Finish started, each with its sentence", async () => {
    // This host has no model hub: the address it downloads from refuses at once.
    const { page } = browser;
    const main = page.locator("button[data-main]");
    await page.locator("[data-mode=local]").click();
    await main.click();
    await page.getByText("Download your models").waitFor();
    await main.click();
    await page.waitForURL((url) => url.pathname === "/");
    await page.locator("aside").getByRole("link", { name: "AI Models", exact: true }).click();
    await hydrated(page, "main[data-page=models]");
    for (const id of ["qwen2.5-7b-instruct", "gemma-3-4b-it"]) {
      const row = page.locator(`[data-model='${id}']`);
      await row.locator("[data-error]").waitFor();
      // Plain words, not libcurl's; and nothing began, so there is nothing to resume.
      assert.equal(
        await row.locator("[data-error]").innerText(),
        "Couldn't reach the download server. Check your internet connection and try again.",
        id,
      );
      assert.deepEqual(await row.getByRole("button").allInnerTexts(), ["Download"], id);
      await row.getByText("Recommended for this computer", { exact: true }).waitFor();
    }
    await screenshot(page, "models-after-finish-failed");
  });
});

describe("the setup wizard", () => {
  let host;
  let browser;
  let page;
  const main = () => page.locator("button[data-main]");
  const open = async () => {
    await page.goto(`${host.address}/setup`);
    await hydrated(page, "main[data-page=setup]");
  };
  before(async () => {
    host = await startHost(["--model-hub", "--memory-24gb"]);
    browser = await openBrowser(host);
    page = browser.page;
  });
  after(async () => {
    await browser.close();
    await host.stop();
  });

  it("checks the computer: loading, then every tool ready and the disk OK", async () => {
    await control(host, "hold", { command: "check_environment" });
    await open();
    await page.getByText("Checking…").waitFor();
    assert.equal(await main().isDisabled(), true);
    await screenshot(page, "setup-step1-loading");
    await control(host, "release", { command: "check_environment" });
    await page.locator("[data-row='Disk space']").getByText("OK").waitFor();
    assert.equal(await page.getByText("Ready", { exact: true }).count(), 5);
    await page.getByText("Language & vision engine").waitFor();
    assert.equal(await main().isEnabled(), true);
    // Program names and versions in the monospace face keep their letters: no "ﬀmpeg".
    const mono = await page.evaluate(() =>
      [...document.querySelectorAll("body *")]
        .filter((element) => getComputedStyle(element).fontFamily.includes("DM Mono") && element.textContent.trim() !== "")
        .map((element) => [element.textContent.trim().slice(0, 30), getComputedStyle(element).fontVariantLigatures]),
    );
    assert.ok(mono.some(([text]) => text.includes("ffmpeg")), JSON.stringify(mono));
    assert.deepEqual(mono.filter(([, ligatures]) => ligatures !== "none"), []);
    await screenshot(page, "setup-step1-ready");
    await audit(page, "setup step1 ready");
  });

  it("a failed check shows the heading only and blocks the button", async () => {
    await control(host, "fail", { command: "check_environment", error: { kind: "internal", message: "no check" } });
    const before = await callCount(host, "check_environment");
    await open();
    await until(async () => (await callCount(host, "check_environment")) > before, "the check");
    await page.getByText("Checking your computer").waitFor();
    await page.waitForFunction(() => !document.body.innerText.includes("Checking…"));
    assert.equal(await page.getByText("Check again").count(), 0);
    assert.equal(await page.locator("[data-check]").count(), 0);
    assert.equal(await main().isDisabled(), true);
    await screenshot(page, "setup-step1-error");
  });

  it("step 2 follows the mode at once, and going back checks again", async () => {
    await open();
    await main().click();
    await page.getByText("How should Quillory use AI?").waitFor();
    assert.equal(await page.locator("[data-step]").count(), 3);
    await page.getByText("Model size").waitFor();
    // This program runs on Linux: the sizes name no Mac.
    assert.deepEqual(await page.locator("[data-size] > div:nth-child(2)").allInnerTexts(), [
      "8–16 GB RAM, no or weak GPU",
      "16–32 GB RAM or 8 GB+ VRAM",
      "32 GB+ memory or 16 GB+ VRAM",
    ]);
    await screenshot(page, "setup-step2-local");
    await audit(page, "setup step2 local");
    await page.locator("[data-mode=cloud]").click();
    assert.deepEqual(await page.locator("[data-step] span:last-child").allInnerTexts(), ["System check", "AI mode"]);
    assert.equal(await page.locator("[data-step]").count(), 2);
    assert.equal(await main().innerText(), "Finish");
    assert.equal(await page.getByText("Model size").count(), 0);
    await screenshot(page, "setup-step2-cloud");
    await audit(page, "setup step2 cloud");
    const checks = await callCount(host, "check_environment");
    await page.getByRole("button", { name: "Back" }).click();
    await until(async () => (await callCount(host, "check_environment")) > checks, "a second check");
    await page.locator("[data-row='Disk space']").waitFor();
  });

  it("the size chosen on step 2 is the one step 3 marks and names, as the downloads after Finish pick it", async () => {
    const picked = async (size, expected) => {
      await page.locator(`[data-size=${size}]`).click();
      await main().click();
      await page.getByText("Download your models").waitFor();
      const label = `Recommended for ${size[0].toUpperCase()}${size.slice(1)}`;
      const badged = page.locator("[data-model]").filter({ has: page.getByText(label, { exact: true }) });
      await badged.first().waitFor();
      assert.deepEqual(await badged.evaluateAll((rows) => rows.map((row) => row.dataset.model)), expected.ids, size);
      assert.equal(await page.locator("[data-picks]").innerText(), expected.line);
      await screenshot(page, `setup-step3-${size}`);
      if (size === "lite") await audit(page, "setup step3");
      await page.getByRole("button", { name: "Back" }).click();
    };
    await main().click();
    await page.locator("[data-mode=local]").click();
    const standard = {
      ids: ["qwen2.5-14b-instruct", "qwen2.5-vl-7b-instruct"],
      line: "The Standard size picks Qwen 2.5 14B and Qwen 2.5 VL 7B (vision); Quillory downloads them (14.5 GB) when you finish.",
    };
    await picked("standard", standard);
    await picked("lite", {
      ids: ["qwen2.5-7b-instruct", "gemma-3-4b-it"],
      line: "The Lite size picks Qwen 2.5 7B and Gemma 3 4B (vision); Quillory downloads them (8.0 GB) when you finish.",
    });
    // On 24 GB the Pro size picks what Standard does, and its card says so.
    await picked("pro", { ...standard, line: standard.line.replace("Standard", "Pro") });
    assert.equal(await page.locator("[data-size=pro] > div:nth-child(3)").innerText(), "14.5 GB · same models as Standard");
    await page.locator("[data-size=standard]").click();
    await page.getByRole("button", { name: "Back" }).click();
    await page.locator("[data-row='Disk space']").waitFor();
  });

  it("step 3 shows the engine as checked and downloads a real model from the hub", async () => {
    await main().click();
    await page.locator("[data-mode=local]").click();
    await main().click();
    await page.getByText("Download your models").waitFor();
    assert.equal(await page.locator("[data-engine-state]").innerText(), "Ready");
    await page.getByText("RAM", { exact: true }).waitFor();
    const row = page.locator("[data-model]").filter({ has: page.getByRole("button", { name: "Download" }) }).first();
    const id = await row.getAttribute("data-model");
    await row.getByRole("button", { name: "Download" }).click();
    const same = page.locator(`[data-model='${id}']`);
    await same.getByText(/^Downloading: /).waitFor();
    await same.getByRole("button", { name: "Stop" }).waitFor();
    await screenshot(page, "setup-step3-download");
    await same.getByRole("button", { name: "Stop" }).click();
    await same.getByRole("button", { name: "Resume" }).waitFor();
  });

  it("a failing write stops before setup_complete, with no message and the button enabled again", async () => {
    await control(host, "fail", { command: "set_setting", error: { kind: "internal", message: "disk full" } });
    await main().click();
    await until(async () => (await callCount(host, "set_setting")) > 0, "a write");
    await page.waitForFunction(() => !document.querySelector("button[data-main]").disabled);
    assert.match(new URL(page.url()).pathname, /^\/setup\/?$/);
    assert.equal(await page.getByText("disk full").count(), 0);
    assert.ok(!(await settingsRows(host)).some((row) => row.key === "setup_complete"));
  });

  it("Finish writes the choices, the defaults and the flag in order, then opens / once", async () => {
    await page.getByRole("button", { name: "Back" }).click();
    await page.locator("[data-size=lite]").click();
    await main().click();
    await page.getByText("Download your models").waitFor();
    const visits = [];
    page.on("framenavigated", (frame) => frame === page.mainFrame() && visits.push(new URL(frame.url()).pathname));
    await main().click();
    await page.waitForURL((url) => url.pathname === "/");
    await hydrated(page, "main[data-page=new-analysis]");
    const rows = (await settingsRows(host)).filter((row) =>
      ["ai_mode", "model_tier", "defaults", "setup_complete"].includes(row.key),
    );
    assert.deepEqual(rows.map((row) => row.key), ["ai_mode", "model_tier", "defaults", "setup_complete"]);
    assert.equal(rows[0].value_json, '"local"');
    assert.equal(rows[1].value_json, '"lite"');
    assert.equal(JSON.parse(rows[2].value_json).ai_mode, "local");
    assert.equal(rows[3].value_json, "true");
    assert.ok(!visits.slice(1).some((visit) => visit.startsWith("/setup")), `visited ${visits}`);
  });

  it("AI Models then shows the downloads Finish started, running, and marks the Lite picks", async () => {
    // Through the sidebar, as a user goes: the page keeps what the wizard fetched.
    await page.locator("aside").getByRole("link", { name: "AI Models", exact: true }).click();
    await hydrated(page, "main[data-page=models]");
    const row = (id) => page.locator(`[data-model='${id}']`);
    for (const id of ["qwen2.5-7b-instruct", "gemma-3-4b-it"]) {
      await row(id).getByText(/^Downloading: .* of .* \(\d+%\)$/).waitFor();
      await row(id).getByText("Recommended for this computer", { exact: true }).waitFor();
    }
    for (const id of ["qwen2.5-14b-instruct", "qwen2.5-vl-7b-instruct"]) {
      assert.equal(await row(id).getByText("Recommended for this computer").count(), 0, id);
    }
    await screenshot(page, "models-after-finish-lite");
  });
});
