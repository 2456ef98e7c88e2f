import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { after, before, describe, it } from "node:test";
import { call, startHost } from "./harness.mjs";
import { until } from "./pages.mjs";

describe("the test host's fakes", () => {
  let host;
  before(async () => {
    host = await startHost(["--scripted-model", "--provider", "--wordpress", "--website", "--model-hub"]);
  });
  after(() => host.stop());

  it("starts each fake the flags name on a loopback port of its own", async () => {
    const probes = {
      scripted_model: ["GET", "/v1/models", 200],
      provider: ["GET", "/v1/models", 200],
      wordpress: ["GET", "/wp-json/wp/v2/users/me", 401],
      website: ["POST", "/api/posts", 201],
    };
    assert.deepEqual(Object.keys(host.ports).sort(), [...Object.keys(probes), "model_hub"].sort());
    for (const [name, [method, path, status]] of Object.entries(probes)) {
      const response = await fetch(`http://127.0.0.1:${host.ports[name]}${path}`, { method });
      assert.equal(response.status, status, name);
    }
    assert.equal(new Set(Object.values(host.ports)).size, 5);
  });

  it("routes the cloud to the scripted model server", async () => {
    const settings = await call(host, "get_ai_settings");
    assert.equal(settings.default_cloud_provider, "scripted");
    assert.equal(settings.providers[0].config.base_url, `http://127.0.0.1:${host.ports.scripted_model}/v1`);
  });

  it("downloads from the model hub fake, which holds every download open", async () => {
    const models = await call(host, "list_local_models");
    const id = models.models.find((m) => m.status === "not_installed").id;
    await call(host, "download_local_model", { id });
    // Progress is reported as bytes arrive: wait for the whole first part.
    const view = await until(async () => {
      const now = (await call(host, "list_local_models")).models.find((m) => m.id === id);
      return now.downloaded_bytes === 64 * 1024 && now;
    }, "the first part downloaded");
    assert.equal(view.status, "downloading");
    assert.equal(view.downloaded_bytes, 64 * 1024);
  });
});

it("refuses an unknown flag, naming the flags it knows", () => {
  const run = spawnSync(process.env.QUILLORY_TESTHOST, ["--update-server-typo"], { encoding: "utf8" });
  assert.equal(run.status, 2);
  assert.match(run.stderr, /unknown flag --update-server-typo/);
  assert.match(run.stderr, /\[--scripted-model\] \[--provider\]/);
});

it("refuses a data folder or scheduler flag it cannot use, saying why", () => {
  for (const [args, why] of [
    [["--data-from"], "--data-from needs a value"],
    [["--scheduler-pause", "0"], "--scheduler-pause needs a whole number of seconds"],
    [["--scheduler-pause", "2s"], "--scheduler-pause needs a whole number of seconds"],
    [["--data-dir", "a", "--data-from", "b"], "--data-dir and --data-from do not go together"],
  ]) {
    const run = spawnSync(process.env.QUILLORY_TESTHOST, args, { encoding: "utf8" });
    assert.equal(run.status, 2, args.join(" "));
    assert.equal(run.stderr.split("\n")[0], `quillory-testhost: ${why}`);
  }
});
