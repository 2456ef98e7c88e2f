// The browser-test harness: starts quillory-testhost, drives Debian's
// Chromium through playwright-core, installs the shell bridge with the
// run's token before any page script, and guards the network: every
// request that leaves 127.0.0.1 is recorded and aborted. Screenshots go to
// the build tree and are listed when the run ends.
import { spawn } from "node:child_process";
import http from "node:http";
import { mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { createInterface } from "node:readline";
import { after } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the CTest entry sets it)`);
  return value;
};

const frontend = env("QUILLORY_FRONTEND");
/** `require` as the front end sees it: its pinned npm packages. */
export const frontendRequire = createRequire(path.join(frontend, "package.json"));
const { chromium } = frontendRequire("playwright-core");
const bridgeScript = readFileSync(env("QUILLORY_BRIDGE_JS"), "utf8");
const shots = env("QUILLORY_E2E_SHOTS");
const taken = [];

// Chromium's own background lookups would otherwise reach the resolver.
const chromiumArgs = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
];

// How long a poll may take: a state the page or the host reaches in well
// under a second when idle, and a whole real job. On a loaded machine a test
// runs up to 25 times slower; a poll ends the moment its state holds.
export const waitLimit = 60_000;
export const jobWaitLimit = 300_000;

// The requests each page has in flight, but for its event stream.
const inFlight = new WeakMap();

/** Starts the test host; resolves to {address, token, ports, stop}. */
export async function startHost(flags = []) {
  const child = spawn(env("QUILLORY_TESTHOST"), flags, { stdio: ["pipe", "pipe", "pipe"] });
  const log = [];
  createInterface({ input: child.stderr }).on("line", (line) => log.push(line));
  const first = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`the test host ended with ${code}: ${log.join("\n")}`)));
  });
  const info = JSON.parse(first);
  // A file whose hooks failed before its stop must still end: the host no
  // longer keeps this process alive, and is asked to stop when it exits.
  const streams = [child.stdin, child.stdout, child.stderr];
  child.unref();
  for (const stream of streams) stream.unref();
  process.once("exit", () => {
    if (child.exitCode === null) child.kill("SIGTERM");
  });
  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.ref();
      for (const stream of streams) stream.ref();
      child.once("exit", resolve);
      child.stdin.end();
    });
  return { ...info, log, stop };
}


// One browser for the whole file, launched on first use: each page gets a
// fresh context (its own storage, routes and clock), which isolates it as
// well as a browser of its own, without a launch per test.
let browserLaunch = null;
function sharedBrowser() {
  browserLaunch ??= chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumArgs });
  return browserLaunch;
}

/**
 * A browser page on the host, in a context of its own. `withBridge` false
 * leaves the bridge out, as in a plain browser. Resolves to {page, leaks,
 * violations, close}; close ends the context.
 */
export async function openBrowser(host, { withBridge = true } = {}) {
  const browser = await sharedBrowser();
  // Reduced motion, as a user may ask for it: no list or bar still moving
  // when a test reads where things are.
  const context = await browser.newContext({ reducedMotion: "reduce" });
  context.setDefaultTimeout(waitLimit);
  const leaks = [];
  const violations = [];
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === "127.0.0.1") return route.continue();
    leaks.push(url.href);
    return route.abort();
  });
  await context.exposeBinding("__quilloryViolation", (_, text) => violations.push(text));
  await context.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__quilloryViolation(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  if (withBridge) {
    const config = JSON.stringify({ transport: "http", base: host.address, token: host.token });
    await context.addInitScript({ content: `window.__QUILLORY_BRIDGE_CONFIG__ = ${config};\n${bridgeScript}` });
  }
  const page = await context.newPage();
  const requests = new Set();
  page.on("request", (r) => r.resourceType() !== "eventsource" && requests.add(r));
  page.on("requestfinished", (r) => requests.delete(r));
  page.on("requestfailed", (r) => requests.delete(r));
  inFlight.set(page, requests);
  return { page, leaks, violations, close: () => context.close() };
}

/** A front-end module (a path below frontend/) bundled into one script a page can run. */
export async function bundle(entry) {
  const { build } = await import(pathToFileURL(frontendRequire.resolve("rolldown")).href);
  const result = await build({
    input: path.join(frontend, entry),
    cwd: frontend,
    platform: "browser",
    write: false,
    transform: { jsx: "react-jsx", define: { "process.env.NODE_ENV": '"production"' } },
    output: { format: "iife" },
  });
  return result.output[0].code;
}

/** Sends an event down the host's event stream, as the worker would. */
export function emit(host, event, payload) {
  return control(host, "emit", { event, payload });
}

// Each request on a connection of its own: a kept-alive connection that the
// host closes as idle could otherwise take the next call down with it.
function hostRequest(host, route, body) {
  const data = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const request = http.request(
      `${host.address}${route}`,
      {
        agent: false,
        method: data === undefined ? "GET" : "POST",
        headers: { "X-Quillory-Token": host.token, "Content-Type": "application/json" },
      },
      (response) => {
        const chunks = [];
        response.on("data", (chunk) => chunks.push(chunk));
        response.on("end", () => resolve({ status: response.statusCode, value: JSON.parse(Buffer.concat(chunks).toString("utf8")) }));
      },
    );
    request.on("error", reject);
    request.end(data);
  });
}

/** Runs a command on the host; resolves its result, rejects with the refusal value. */
export async function call(host, name, args = {}) {
  const { status, value } = await hostRequest(host, `/ipc/${name}`, args);
  if (status !== 200) throw Object.assign(new Error(`${name} refused`), { value });
  return value;
}

/** A test control of the host: a GET without `body`, else a POST. */
export async function control(host, name, body) {
  const { status, value } = await hostRequest(host, `/test/${name}`, body);
  if (status !== 200) throw new Error(`test control ${name}: ${status}`);
  return value;
}

export async function screenshot(page, name) {
  mkdirSync(shots, { recursive: true });
  const file = path.join(shots, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  taken.push(file);
}

/**
 * True once React has hydrated the element (it carries React's own keys)
 * and it is on show: the frame keeps a page hidden while it reads whether
 * setup is complete.
 */
export function hydrated(page, selector) {
  return page.waitForFunction(
    (s) => {
      const element = document.querySelector(s);
      return (
        element !== null &&
        Object.keys(element).some((key) => key.startsWith("__react")) &&
        getComputedStyle(element).visibility !== "hidden"
      );
    },
    selector,
    { timeout: waitLimit },
  );
}

// Lets the page run what it has queued: React's scheduler and the page's
// promise callbacks run on posted-message tasks, which come in order.
function pageTurn(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(0);
      }),
  );
}

/** Resolves once the page has painted twice: scroll and resize events queued before have been handled. */
export async function painted(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await pageTurn(page);
}

/**
 * Resolves once the page's animations and transitions that end have ended.
 * Their own promises, not a poll: a poll runs on the page's timers, which a
 * test may have stopped.
 */
export function animationsDone(page) {
  return page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ).then(() => {}),
  );
}

/**
 * Resolves once the page is at rest: no request in flight (its event stream
 * and the commands named in `except` aside) over several turns of its task
 * queue, so whatever the answers it had lead it to do has been done. A check
 * that something did not happen waits on this instead of on a sleep.
 */
export async function settled(page, { except = [] } = {}) {
  const requests = inFlight.get(page);
  const busy = () =>
    [...requests].some((r) => !except.some((name) => new URL(r.url()).pathname === `/ipc/${name}`));
  const end = Date.now() + waitLimit;
  for (let quiet = 0; quiet < 3; ) {
    if (Date.now() > end) throw new Error(`the page still has requests in flight: ${[...requests].map((r) => r.url())}`);
    if (busy()) {
      quiet = 0;
      await sleep(20);
      continue;
    }
    await pageTurn(page);
    quiet = busy() ? 0 : quiet + 1;
  }
}

after(async () => {
  if (browserLaunch) await (await browserLaunch).close();
  if (taken.length > 0) console.log(`screenshots:\n${taken.map((f) => `  ${f}`).join("\n")}`);
});
