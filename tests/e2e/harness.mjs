// The browser-test harness: starts quillory-testhost, drives Debian's
// Chromium through playwright-core, installs the shell bridge with the
// run's token before any page script, and guards the network: every
// request that leaves 127.0.0.1 is recorded and aborted. Screenshots go to
// the build tree and are listed when the run ends.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { createInterface } from "node:readline";
import { after } from "node:test";

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the CTest entry sets it)`);
  return value;
};

const frontend = env("QUILLORY_FRONTEND");
const frontendRequire = createRequire(path.join(frontend, "package.json"));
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
  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once("exit", resolve);
      child.stdin.end();
    });
  return { ...info, log, stop };
}

/** Calls a command on the host the way the bridge does; resolves the result, rejects with the refusal value. */
export async function call(host, name, args = {}) {
  const response = await fetch(`${host.address}/ipc/${name}`, {
    method: "POST",
    headers: { "X-Quillory-Token": host.token, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const value = await response.json();
  if (response.status !== 200) throw Object.assign(new Error(`${name} refused`), { value });
  return value;
}

/**
 * A browser page on the host. `withBridge` false leaves the bridge out, as
 * in a plain browser. Resolves to {page, leaks, violations, close}.
 */
export async function openBrowser(host, { withBridge = true } = {}) {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumArgs });
  const context = await browser.newContext();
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
  return { page, leaks, violations, close: () => browser.close() };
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

/** A test control of the host: POST /test/<name> with `body`, or GET without one. */
export async function control(host, name, body) {
  const response = await fetch(`${host.address}/test/${name}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "X-Quillory-Token": host.token, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(response.status, 200, `test control ${name}`);
  return response.json();
}

export async function screenshot(page, name) {
  mkdirSync(shots, { recursive: true });
  const file = path.join(shots, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  taken.push(file);
}

/** True once React has hydrated the element (it carries React's own keys). */
export function hydrated(page, selector) {
  return page.waitForFunction(
    (s) => {
      const element = document.querySelector(s);
      return element !== null && Object.keys(element).some((key) => key.startsWith("__react"));
    },
    selector,
    { timeout: 60_000 },
  );
}

after(() => {
  if (taken.length > 0) console.log(`screenshots:\n${taken.map((f) => `  ${f}`).join("\n")}`);
});
