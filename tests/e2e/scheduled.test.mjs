import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { hydrated, jobWaitLimit, openBrowser, screenshot, settled } from "./harness.mjs";
import { audit } from "./audit.mjs";
import { answerCommand, call, control, holdCommand, startFinishedJobHost } from "./jobs.mjs";
import { callCount, fakeRequests, until } from "./pages.mjs";

const amber = "rgb(146, 64, 14)";
const danger = "rgb(185, 28, 28)";
const green = "rgb(22, 101, 52)";

/** The page with the browser's clock installed at `atMs` (real time by default); time runs on from there. */
async function scheduledPage(host, { atMs = Date.now(), prepare = async () => {} } = {}) {
  const browser = await openBrowser(host);
  await browser.page.clock.install({ time: atMs });
  await prepare(browser.page);
  await browser.page.goto(`${host.address}/scheduled/`);
  await hydrated(browser.page, "main[data-page=scheduled]");
  return browser;
}

const cardOf = (page, id) => page.locator(`li[data-post-id="${id}"]`);
const inGroup = (page, title, id) => page.locator(`section[aria-label="${title}"] li[data-post-id="${id}"]`);
const failNext = (host, command, message) => control(host, "fail", { command, error: { kind: "internal", message } });
const buttonsOf = (card) => card.getByRole("button").allInnerTexts();
const colorOf = (locator) => locator.evaluate((element) => getComputedStyle(element).color);
const groupTitles = (page) => page.locator("main h2").allTextContents();
const nowSecs = () => Math.floor(Date.now() / 1000);
const echoToken = "tok-echo-5f1c9a";
const sendingNow = "This post is being sent right now. Try again in a moment.";

// The page scrolls inside its own area: a tall window shows all of it.
async function wholePage(page, name) {
  await page.setViewportSize({ width: 1280, height: 1500 });
  await page.locator("main").evaluate((main) => main.scrollTo(0, 0));
  await screenshot(page, name);
}

// The local "YYYY-MM-DDTHH:MM" of a date-and-time field; node and the browser share the zone.
function localInput(ms) {
  const t = new Date(ms);
  const two = (n) => String(n).padStart(2, "0");
  return `${t.getFullYear()}-${two(t.getMonth() + 1)}-${two(t.getDate())}T${two(t.getHours())}:${two(t.getMinutes())}`;
}

const websiteConfig = (url) => ({
  url,
  method: "POST",
  auth: "none",
  auth_header: "",
  images: "none",
  fields: [
    { from: "title", to: "title" },
    { from: "content_html", to: "content" },
    { from: "status", to: "status" },
  ],
});

// Targets on the host's fakes (and one website nobody answers), found by name.
async function addTargets(host) {
  const wordpress = `http://127.0.0.1:${host.ports.wordpress}`;
  const website = `http://127.0.0.1:${host.ports.website}/api/posts`;
  for (const name of ["Kitchen blog", "Second blog"])
    await call(host, "save_wordpress_target", {
      id: null,
      name,
      baseUrl: wordpress,
      username: "editor",
      appPassword: "abcdefgh",
    });
  for (const [name, url] of [
    ["Bakery site", website],
    ["Bakery mirror", website],
    ["Bakery news", website],
    ["Old site", "http://127.0.0.1:9/api/posts"],
    ["Bakery slow", `http://127.0.0.1:${host.ports.website}/api/slow`],
  ])
    await call(host, "save_website_target", { id: null, name, config: websiteConfig(url), secret: null });
  const echo = { ...websiteConfig(`http://127.0.0.1:${host.ports.website}/api/echo`), auth: "bearer" };
  await call(host, "save_website_target", { id: null, name: "Bakery echo", config: echo, secret: echoToken });
  const targets = await call(host, "list_export_targets");
  return Object.fromEntries(targets.map((target) => [target.name, target.id]));
}

describe("the scheduled posts page", () => {
  let host;
  let job;
  let targets;
  const posts = {};
  const schedule = (target, aheadSecs) =>
    call(host, "schedule_post", { jobId: job.id, targetId: targets[target], runAt: nowSecs() + aheadSecs });

  before(async () => {
    ({ host, job } = await startFinishedJobHost(["--wordpress", "--website"]));
    targets = await addTargets(host);
  });
  after(() => host.stop());

  it("says so while loading and when empty; a failed list leaves the heading and introduction", async () => {
    const heading = [
      "Scheduled",
      "Articles that go live at the time you chose. WordPress publishes its own; " +
        "for other websites Quillory does it, so keep it open.",
    ];
    let release;
    const hold = async (page) => (release = await holdCommand(page, "list_scheduled_posts"));
    const loading = await scheduledPage(host, { prepare: hold });
    try {
      await loading.page.getByText("Loading…").waitFor();
      await screenshot(loading.page, "scheduled-loading");
    } finally {
      release();
      await loading.close();
    }
    const empty = await scheduledPage(host);
    try {
      const sentence = empty.page.getByText("Nothing is scheduled.");
      await sentence.waitFor();
      assert.equal(
        await sentence.innerText(),
        "Nothing is scheduled. Open an article, choose Publish, then Schedule for later.",
      );
      assert.deepEqual(await sentence.locator("b").allInnerTexts(), ["Publish", "Schedule for later"]);
      assert.equal(await empty.page.locator("main svg[data-icon=calendar]").count(), 1);
      assert.deepEqual(await groupTitles(empty.page), []);
      await screenshot(empty.page, "scheduled-empty");
    } finally {
      await empty.close();
    }
    await failNext(host, "list_scheduled_posts", "disk I/O error");
    const before = await callCount(host, "list_scheduled_posts");
    const failed = await scheduledPage(host);
    try {
      await until(async () => (await callCount(host, "list_scheduled_posts")) > before, "the list call");
      await settled(failed.page);
      assert.deepEqual((await failed.page.locator("main").innerText()).split(/\n+/), heading);
      await screenshot(failed.page, "scheduled-error");
    } finally {
      await failed.close();
    }
  });

  it("puts failed posts above coming ones, offers each its actions, judges the badge by the clock", async () => {
    posts.failedLocal = await schedule("Old site", 3600);
    const failed = await call(host, "send_scheduled_post_now", { id: posts.failedLocal.id });
    assert.equal(failed.status, "failed");
    posts.wordpress = await schedule("Kitchen blog", 7200);
    posts.soon = await schedule("Bakery news", 1800);

    const { page, close } = await scheduledPage(host);
    try {
      const failedCard = cardOf(page, posts.failedLocal.id);
      await failedCard.waitFor();
      assert.deepEqual(await groupTitles(page), ["Needs attention", "Coming up"]);
      assert.equal(await page.locator('section[aria-label="Needs attention"] li').count(), 1);
      assert.equal(await failedCard.evaluate((li) => getComputedStyle(li).borderTopColor), danger);
      assert.deepEqual(await buttonsOf(failedCard), ["Change time", "Try again now", "Cancel post"]);
      assert.equal(await colorOf(failedCard.getByText("Failed", { exact: true })), danger);
      assert.equal(await colorOf(failedCard.getByText(failed.message)), danger);

      const wordpressCard = cardOf(page, posts.wordpress.id);
      assert.deepEqual(await buttonsOf(wordpressCard), ["Change time", "Cancel post"]);
      const meta = await wordpressCard.locator("p").first().innerText();
      assert.match(meta, /^Kitchen blog · WordPress · /);
      assert.match(await cardOf(page, posts.soon.id).locator("p").first().innerText(), /^Bakery news · Website · /);
      assert.equal(
        await wordpressCard.getByRole("link").getAttribute("href"),
        `/editor/?id=${job.id}`,
      );

      // The questions: back to a draft only for what WordPress still holds.
      await wordpressCard.getByRole("button", { name: "Cancel post" }).click();
      await wordpressCard.getByText("Turn it back into a draft on your site?").waitFor();
      await failedCard.getByRole("button", { name: "Cancel post" }).click();
      await failedCard.getByText("Remove it from the schedule?").waitFor();
      await failedCard.getByRole("button", { name: "No", exact: true }).click();
      assert.deepEqual(await buttonsOf(failedCard), ["Change time", "Try again now", "Cancel post"]);

      // A refresh keeps an open question and an edited time while the post stays in its group.
      const soonCard = cardOf(page, posts.soon.id);
      assert.equal(await colorOf(soonCard.getByText("Waiting", { exact: true })), "rgb(29, 78, 216)");
      await soonCard.getByRole("button", { name: "Change time" }).click();
      const field = soonCard.getByLabel("New time");
      assert.equal(await field.inputValue(), localInput(posts.soon.run_at * 1000).replace("T", " "));
      const edited = localInput(Date.now() + 86_400_000);
      await field.fill(edited);
      const lists = await callCount(host, "list_scheduled_posts");
      // Past the soon post's time in the page only: nothing sends it, so it waits on, overdue.
      await page.clock.fastForward(1_860_000);
      await until(async () => (await callCount(host, "list_scheduled_posts")) > lists, "the refresh");
      const overdue = soonCard.getByText("Sending…", { exact: true });
      await overdue.waitFor();
      assert.equal(await colorOf(overdue), amber);
      assert.equal(await field.inputValue(), edited);
      await wordpressCard.getByText("Turn it back into a draft on your site?").waitFor();
      await soonCard.getByRole("button", { name: "Cancel", exact: true }).click();
      assert.deepEqual(await buttonsOf(soonCard), ["Change time", "Send now", "Cancel post"]);
    } finally {
      await close();
    }
  });

  it("keeps the editor open with the core's refusal of a time 30 seconds ahead", async () => {
    const { page, close } = await scheduledPage(host);
    try {
      const card = cardOf(page, posts.wordpress.id);
      await card.getByRole("button", { name: "Change time" }).click();
      await card.getByLabel("New time").fill(localInput(Date.now() + 30_000));
      await card.getByRole("button", { name: "Save time" }).click();
      await card.getByRole("alert").waitFor();
      assert.equal(await card.getByRole("alert").innerText(), "Pick a time in the future.");
      assert.equal(await colorOf(card.getByRole("alert")), danger);
      await card.getByRole("button", { name: "Save time" }).waitFor();
      await wholePage(page, "scheduled-action-error");

      // A good time moves it: the editor closes and the card shows the new time.
      const later = Date.now() + 2 * 86_400_000;
      await card.getByLabel("New time").fill(localInput(later));
      await card.getByRole("button", { name: "Save time" }).click();
      await card.getByRole("button", { name: "Change time" }).waitFor();
      assert.equal(await card.getByRole("alert").count(), 0);
      const moved = (await call(host, "list_scheduled_posts")).find((p) => p.id === posts.wordpress.id);
      assert.equal(localInput(moved.run_at * 1000), localInput(later));
    } finally {
      await close();
    }
  });

  it("sends, cancels and removes posts through the fakes; Finished shows when a post went out, the latest first", async () => {
    posts.later = await schedule("Bakery mirror", 86_400);
    posts.now = await schedule("Bakery site", 600);
    posts.draft = await schedule("Second blog", 3600);
    const { page, close } = await scheduledPage(host);
    try {
      // A local post is cancelled first, so the one sent next is the last change.
      const laterCard = cardOf(page, posts.later.id);
      await laterCard.getByRole("button", { name: "Cancel post" }).click();
      await laterCard.getByText("Remove it from the schedule?").waitFor();
      await laterCard.getByRole("button", { name: "Yes, cancel" }).click();
      await inGroup(page, "Finished", posts.later.id).waitFor();

      // Send now: the card's own button waits; the other cards' stay free.
      const sites = (await fakeRequests(host, "website")).length;
      const release = await holdCommand(page, "send_scheduled_post_now");
      const nowCard = cardOf(page, posts.now.id);
      await nowCard.getByRole("button", { name: "Send now" }).click();
      const sending = nowCard.getByRole("button", { name: "Sending…" });
      await sending.waitFor();
      assert.ok(await sending.isDisabled());
      assert.ok(await cardOf(page, posts.failedLocal.id).getByRole("button", { name: "Try again now" }).isEnabled());
      release();
      const published = inGroup(page, "Finished", posts.now.id);
      await published.getByText("Published", { exact: true }).waitFor();
      assert.equal(await colorOf(published.getByText("Published", { exact: true })), green);
      assert.deepEqual(await buttonsOf(published), ["Remove from list"]);
      const received = await fakeRequests(host, "website");
      assert.equal(received.length, sites + 1);
      assert.equal(received.at(-1).json.status, "publish");
      // Under Finished it says when it went out, not the time it was planned for.
      const sentPost = (await call(host, "list_scheduled_posts")).find((p) => p.id === posts.now.id);
      const [sentLabel, plannedLabel] = await page.evaluate(
        (times) =>
          times.map((ms) =>
            new Date(ms).toLocaleString(undefined, { weekday: "short", day: "numeric", month: "long", year: "numeric", hour: "2-digit", minute: "2-digit" }),
          ),
        [sentPost.updated_at, sentPost.run_at * 1000],
      );
      assert.notEqual(sentLabel, plannedLabel);
      const meta = await published.locator("p").first().innerText();
      assert.ok(meta.endsWith(` · Website · sent ${sentLabel}`), meta);

      // Cancelling a WordPress post turns its post on the site back into a draft.
      const drafts = async () =>
        (await fakeRequests(host, "wordpress")).filter(
          (r) => r.method === "POST" && /\/posts\/\d+$/.test(r.path) && r.json?.status === "draft",
        ).length;
      const draftsBefore = await drafts();
      const draftCard = cardOf(page, posts.draft.id);
      await draftCard.getByRole("button", { name: "Cancel post" }).click();
      await draftCard.getByRole("button", { name: "Yes, cancel" }).click();
      await draftCard.getByText("Cancelled. The article stays on your site as a draft.").waitFor();
      assert.equal(await drafts(), draftsBefore + 1);

      const order = await page
        .locator('section[aria-label="Finished"] li')
        .evaluateAll((cards) => cards.map((c) => c.dataset.postId));
      assert.ok(order.indexOf(posts.later.id) < order.indexOf(posts.now.id), "the later run_at first");
      assert.deepEqual(await groupTitles(page), ["Needs attention", "Coming up", "Finished"]);

      // The full page: three groups, one editor open.
      await cardOf(page, posts.wordpress.id).getByRole("button", { name: "Change time" }).click();
      await cardOf(page, posts.wordpress.id).getByLabel("New time").waitFor();
      await wholePage(page, "scheduled-full");

      // A refused removal shows on its card; the next try removes it.
      await failNext(host, "delete_scheduled_post", "database is locked");
      await published.getByRole("button", { name: "Remove from the list" }).click();
      await published.getByRole("alert").waitFor();
      assert.equal(await published.getByRole("alert").innerText(), "database is locked");
      await published.getByRole("button", { name: "Remove from the list" }).click();
      await published.waitFor({ state: "detached" });
      assert.ok(!(await call(host, "list_scheduled_posts")).some((p) => p.id === posts.now.id));
    } finally {
      await close();
    }
  });

  it("offers a failed WordPress post only its cancel, which asks to take it off the schedule", async () => {
    const listed = await call(host, "list_scheduled_posts");
    const removed = listed.map((p) =>
      p.id === posts.wordpress.id ? { ...p, status: "failed", message: "The post was removed from your site." } : p,
    );
    const answer = (page) => answerCommand(page, "list_scheduled_posts", removed);
    const { page, close } = await scheduledPage(host, { prepare: answer });
    try {
      const card = inGroup(page, "Needs attention", posts.wordpress.id);
      await card.waitFor();
      assert.deepEqual(await buttonsOf(card), ["Cancel post"]);
      await card.getByRole("button", { name: "Cancel post" }).click();
      await card.getByText("Remove it from the schedule?").waitFor();
    } finally {
      await close();
    }
  });

  it("shows a post being sent with its own badge; cancel and remove refuse it until it is out", async () => {
    const slow = await schedule("Bakery slow", 3600);
    const statusOf = async () => (await call(host, "list_scheduled_posts")).find((p) => p.id === slow.id)?.status;
    const sending = call(host, "send_scheduled_post_now", { id: slow.id });
    await until(async () => (await statusOf()) === "sending", "the post to be sending", 60_000);
    const { page, close } = await scheduledPage(host);
    try {
      const card = inGroup(page, "Coming up", slow.id);
      const badge = card.getByText("Sending now", { exact: true });
      await badge.waitFor();
      assert.equal(await colorOf(badge), amber);
      assert.deepEqual(await buttonsOf(card), []);
      await screenshot(page, "scheduled-sending");
      await audit(page, "scheduled sending");
      for (const command of ["cancel_scheduled_post", "delete_scheduled_post"])
        await assert.rejects(call(host, command, { id: slow.id }), (error) => error.value?.message === sendingNow);
      assert.equal(await statusOf(), "sending");

      await fetch(`http://127.0.0.1:${host.ports.website}/fake/release`, { method: "POST" });
      const sent = await sending;
      assert.equal(sent.status, "sent");
      assert.equal(sent.link, "https://bakery.example/slow-post");
      const lists = await callCount(host, "list_scheduled_posts");
      await page.clock.fastForward(31_000);
      await until(async () => (await callCount(host, "list_scheduled_posts")) > lists, "the refresh", 60_000);
      await inGroup(page, "Finished", slow.id).getByText("Published", { exact: true }).waitFor();
      const slowRequests = (await fakeRequests(host, "website")).filter((r) => r.path === "/api/slow");
      assert.equal(slowRequests.length, 1);
    } finally {
      await close();
    }
  });

  it("shows and stores a site's echo of the login without the token", async () => {
    const echoed = await schedule("Bakery echo", 3600);
    const failed = await call(host, "send_scheduled_post_now", { id: echoed.id });
    const message = "The website had an error (502). The site's reply was left out because it repeated the login.";
    assert.equal(failed.status, "failed");
    assert.equal(failed.message, message);
    const received = (await fakeRequests(host, "website")).filter((r) => r.path === "/api/echo");
    assert.equal(received.at(-1).headers.Authorization, `Bearer ${echoToken}`);

    const { page, close } = await scheduledPage(host);
    try {
      const card = inGroup(page, "Needs attention", echoed.id);
      await card.getByText(message).waitFor();
      assert.ok(!(await page.locator("main").innerText()).includes(echoToken));
    } finally {
      await close();
    }
    const { data_dir: dataDir } = await call(host, "check_environment");
    for (const suffix of ["", "-wal", "-journal"]) {
      const file = path.join(dataDir, `quillory.db${suffix}`);
      if (existsSync(file)) assert.ok(!readFileSync(file).includes(echoToken), `${file} holds the token`);
    }
  });

  // A host of its own, whose scheduler passes every second: the real
  // scheduler sends the post, and no other test sees its request. The post
  // is scheduled through the command (a minute ahead at least) and then
  // made due in two seconds, so the test does not wait out that minute.
  it("sends a website post by itself once its time has come", async () => {
    const { host: timed, job: timedJob } = await startFinishedJobHost(["--website", "--scheduler-pause", "1"]);
    try {
      const url = `http://127.0.0.1:${timed.ports.website}/api/posts`;
      await call(timed, "save_website_target", { id: null, name: "Bakery timed", config: websiteConfig(url), secret: null });
      // A copy of the shared data folder: none of the other host's targets.
      const [target, ...others] = await call(timed, "list_export_targets");
      assert.deepEqual([target.name, others], ["Bakery timed", []]);
      const post = await call(timed, "schedule_post", { jobId: timedJob.id, targetId: target.id, runAt: nowSecs() + 61 });
      await control(timed, "post-due", { id: post.id, runAt: nowSecs() + 2 });
      const received = await until(async () => {
        const all = await fakeRequests(timed, "website");
        return all.length > 0 && all;
      }, "the post reaching the site", jobWaitLimit);
      assert.equal(received.length, 1);
      assert.equal(received[0].path, "/api/posts");
      assert.equal(received[0].json.title, timedJob.title);
      assert.equal(received[0].json.status, "publish");
      assert.match(received[0].json.content, /<p>/);

      const { page, close } = await scheduledPage(timed);
      try {
        const published = inGroup(page, "Finished", post.id);
        await published.getByText("Published", { exact: true }).waitFor();
        assert.equal(await colorOf(published.getByText("Published", { exact: true })), green);
        assert.doesNotMatch(await published.innerText(), /Sent late/);
      } finally {
        await close();
      }
    } finally {
      await timed.stop();
    }
  });
});
