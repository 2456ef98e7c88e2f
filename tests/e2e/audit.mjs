// The accessibility audit: axe-core from the front end's pinned packages,
// run in the page over the WCAG 2.x A and AA rules (2.2 included) and
// axe's best practices, once in the light and once in the dark colour
// scheme. A serious or critical violation fails the test with its rule,
// its message and the elements it names; every run's counts by impact and
// its time are logged, so a run shows how far a page is from clean and what
// the audit costs.
import { readFileSync } from "node:fs";
import { frontendRequire } from "./harness.mjs";

const axeSource = readFileSync(frontendRequire.resolve("axe-core/axe.min.js"), "utf8");
const tags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"];
const failing = new Set(["serious", "critical"]);

// Runs in the page: injected through the debugging protocol, which the
// page's security policy does not govern.
async function run(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(`${axeSource}\n;0`);
  return page.evaluate(
    (runTags) =>
      window.axe
        .run(document, { runOnly: { type: "tag", values: runTags }, resultTypes: ["violations"] })
        .then((result) =>
          result.violations.map((v) => ({
            id: v.id,
            impact: v.impact,
            help: v.help,
            nodes: v.nodes.map((n) => ({ target: n.target.join(" "), summary: n.failureSummary })),
          })),
        ),
    tags,
  );
}

const counts = (violations) => {
  const byImpact = {};
  for (const v of violations) byImpact[v.impact] = (byImpact[v.impact] ?? 0) + v.nodes.length;
  return byImpact;
};

const described = (v) =>
  `${v.impact} ${v.id} (${v.help}):\n${v.nodes.map((n) => `    ${n.target}: ${n.summary.replaceAll("\n", " ")}`).join("\n")}`;

/**
 * Audits the page as it stands, light and dark; `state` names it in the
 * log and the failure. The page is left in the light scheme.
 */
export async function audit(page, state) {
  const problems = [];
  try {
    for (const colorScheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme });
      const started = performance.now();
      const violations = await run(page);
      const ms = Math.round(performance.now() - started);
      console.log(`axe ${state} (${colorScheme}): ${JSON.stringify(counts(violations))} in ${ms} ms`);
      for (const v of violations.filter((found) => failing.has(found.impact)))
        problems.push(`${colorScheme}: ${described(v)}`);
    }
  } finally {
    await page.emulateMedia({ colorScheme: "light" });
  }
  if (problems.length > 0) throw new Error(`accessibility audit of ${state}:\n${problems.join("\n")}`);
}
