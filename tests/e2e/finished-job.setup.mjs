// The finished job the page tests share (the CTest fixture finished_job):
// one real job on the fixture video, run to done by a test host whose data
// folder outlives it. Each page test starts a host of its own from a copy.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { startHost } from "./harness.mjs";
import { call, control, doneJob, finishedJobFolder } from "./jobs.mjs";

describe("the shared finished job", () => {
  it("runs to done and its stored article passes the shared article check", async () => {
    const folder = finishedJobFolder();
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(folder, { recursive: true });
    const host = await startHost(["--scripted-model", "--data-dir", path.join(folder, "data")]);
    try {
      await call(host, "set_setting", { key: "setup_complete", valueJson: "true" });
      const job = await doneJob(host);
      assert.deepEqual(await control(host, "article-faults", { jobId: job.id }), []);
      assert.ok((await call(host, "get_article_for_job", { jobId: job.id })).word_count > 0);
      writeFileSync(path.join(folder, "job.json"), JSON.stringify({ id: job.id }));
    } finally {
      await host.stop();
    }
  });
});
