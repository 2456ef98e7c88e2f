// Helpers of the Settings page's tests: choosing in a labelled dropdown,
// writing a raw settings row, and what the website fake received.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { call } from "./harness.mjs";
import { fakeRequests, settingsRows } from "./pages.mjs";

/** Chooses `option` (exact name, or a pattern for an entry with a hint) in the dropdown named `label` inside `scope`. */
export async function chooseIn(page, scope, label, option) {
  await scope.getByRole("combobox", { name: label, exact: true }).click();
  await page.getByRole("option", typeof option === "string" ? { name: option, exact: true } : { name: option }).click();
}

/** The stored "defaults" object, or undefined. */
export async function storedDefaults(host) {
  const found = (await settingsRows(host)).find((entry) => entry.key === "defaults");
  return found && JSON.parse(found.value_json);
}

/** Stores `text` under "defaults" as it is, JSON or not, past the command's check. */
export async function writeRawDefaults(host, text) {
  const { data_dir: dataDir } = await call(host, "check_environment");
  const quoted = `'${text.replaceAll("'", "''")}'`;
  execFileSync("sqlite3", [
    path.join(dataDir, "quillory.db"),
    `INSERT OR REPLACE INTO settings (key, value_json) VALUES ('defaults', ${quoted})`,
  ]);
}

/** The requests the website fake received, oldest first. */
export const websiteRequests = (host) => fakeRequests(host, "website");

/** The computed text colour of the first element `locator` finds. */
export const colourOf = (locator) => locator.evaluate((element) => getComputedStyle(element).color);
