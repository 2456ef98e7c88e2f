// Helpers the page tests share: a page's command calls counted, the
// settings rows read from the host's database, waiting on a condition, and
// how a job list names a recent day.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { call, control, waitLimit } from "./harness.mjs";

/** How many times `name` was called on the host so far. */
export async function callCount(host, name) {
  return (await control(host, "calls")).filter((called) => called === name).length;
}

/** What a publishing fake (`name` "wordpress" or "website") received, oldest first, from its own port. */
export async function fakeRequests(host, name) {
  const response = await fetch(`http://127.0.0.1:${host.ports[name]}/fake/requests`);
  return response.json();
}

/**
 * How the job lists name the day of a job made at `unixMs` a few minutes
 * ago: "Today", or "Yesterday" once midnight has passed since. A test reads
 * it before and after the page, as a run may cross midnight.
 */
export function dayOf(unixMs) {
  return new Date(unixMs).toDateString() === new Date().toDateString() ? "Today" : "Yesterday";
}

/** Polls `check` until it gives a truthy value (or throws after `ms`). */
export async function until(check, what, ms = waitLimit) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** The settings rows in the order they were first written, read with sqlite3 from the host's data folder. */
export async function settingsRows(host) {
  const { data_dir: dataDir } = await call(host, "check_environment");
  const out = execFileSync("sqlite3", ["-json", path.join(dataDir, "quillory.db"), "SELECT key, value_json FROM settings ORDER BY rowid"], {
    encoding: "utf8",
  });
  return out.trim() === "" ? [] : JSON.parse(out);
}
