import { MutationObserver } from "@tanstack/react-query";
import { afterEach, describe, expect, it } from "vitest";
import type { AiSettingsView, ModelView, ProviderView } from "../../lib/bindings";
import { articleDefaultsFallback } from "../../lib/cache";
import { makeQueryClient } from "../../lib/client";
import { queryKeys } from "../../lib/keys";
import { saveDefaultsMutation } from "../../lib/mutations";
import { deferred, installFakeBridge, removeBridge } from "../../lib/testing/fake-bridge";
import { downloadProgress, formatGigabytes, modeReadiness, rowError } from "./local";

afterEach(removeBridge);

const model = (fields: Partial<ModelView>): ModelView => ({
  id: "m",
  name: "M",
  role: "writing",
  description: "",
  quality: 1,
  min_ram_gb: 8,
  size_bytes: 4_000_000_000,
  fits: true,
  recommended: false,
  status: "not_installed",
  downloaded_bytes: 0,
  error: null,
  in_use: false,
  ...fields,
});

describe("local model rows", () => {
  it.each([
    [150_000_000, "0.15 GB"],
    [999_999_999, "1.00 GB"],
    [4_680_000_000, "4.7 GB"],
    [0, "0.00 GB"],
  ])("%d bytes show as %s", (bytes, text) => {
    expect(formatGigabytes(bytes)).toBe(text);
  });

  it.each([
    ["running download", model({ status: "downloading", downloaded_bytes: 1_000_000_000 }), 25, "Downloading: 1.0 GB of 4.0 GB (25%)"],
    ["paused part", model({ status: "paused", downloaded_bytes: 2_000_000_000 }), 50, "Paused: 2.0 GB of 4.0 GB (50%)"],
    ["unknown size", model({ status: "downloading", size_bytes: 0, downloaded_bytes: 5 }), 0, "Downloading: 0.00 GB of 0.00 GB (0%)"],
    ["overshoot", model({ status: "downloading", downloaded_bytes: 5_000_000_000 }), 100, "Downloading: 5.0 GB of 4.0 GB (100%)"],
  ])("a %s shows its share", (_, view, percent, text) => {
    expect(downloadProgress(view)).toEqual({ percent, text });
  });

  it("a paused model with nothing downloaded, or an installed one, shows no progress", () => {
    expect(downloadProgress(model({ status: "paused" }))).toBeNull();
    expect(downloadProgress(model({ status: "installed", downloaded_bytes: 4_000_000_000 }))).toBeNull();
  });

  it("the first failed request wins over the model's own error", () => {
    const own = model({ error: "checksum mismatch" });
    expect(rowError([null, new Error("remove failed"), new Error("use failed")], own)).toBe("remove failed");
    expect(rowError([null, null, null], own)).toBe("checksum mismatch");
    expect(rowError([null, null, null], model({}))).toBeNull();
  });
});

const provider = (id: string, fields: Partial<ProviderView["config"]>, has_key: boolean): ProviderView => ({
  config: { id, kind: "open_ai", name: id, base_url: null, model: null, vision: true, requires_key: true, parallel_calls: null, ...fields },
  has_key,
  key_hint: null,
});

describe("mode readiness", () => {
  const settings = (p: ProviderView, fallback = p.config.id): AiSettingsView => ({
    providers: [p],
    default_cloud_provider: fallback,
  });

  it.each([
    ["a default needing a missing key", settings(provider("openai", { model: "gpt-5" }, false)), { ready: false, model: null }],
    ["a compatible default without a key", settings(provider("compatible", { requires_key: false, model: "qwen" }, false)), { ready: true, model: "qwen" }],
    ["a keyed default without a model", settings(provider("openai", {}, true)), { ready: true, model: null }],
    ["a default id naming no provider", settings(provider("openai", {}, true), "gone"), { ready: false, model: null }],
  ])("%s", (_, view, expected) => {
    expect(modeReadiness("cloud", undefined, view)).toEqual(expected);
    expect(modeReadiness("hybrid", undefined, view).ready).toBe(expected.ready);
  });

  it("local is ready only with an installed writing model", () => {
    const list = (models: ModelView[]) => ({ hardware: { ram_gb: 16, free_disk_gb: 100, os: "linux", arch: "x86_64" }, models, sizes: [] });
    expect(modeReadiness("local", list([model({ role: "speech", status: "installed" })]), undefined).ready).toBe(false);
    expect(modeReadiness("local", list([model({ status: "installed" })]), undefined).ready).toBe(true);
  });
});

describe("defaults writes", () => {
  it("two quick changes are written in order, the second built on the first", async () => {
    const written: string[] = [];
    const gate = deferred<null>();
    installFakeBridge({
      set_setting: (args) => {
        written.push(String(args?.valueJson));
        return written.length === 1 ? gate.promise : null;
      },
    });
    const client = makeQueryClient();
    client.setQueryData(queryKeys.defaults(), { ...articleDefaultsFallback, target_words: 900 });
    const save = (change: object) => new MutationObserver(client, saveDefaultsMutation(client)).mutate(change);
    const first = save({ ai_mode: "local" });
    const second = save({ density: "high" });
    await new Promise((r) => setTimeout(r, 20));
    expect(written).toHaveLength(1);
    gate.resolve(null);
    await Promise.all([first, second]);
    expect(written.map((text) => JSON.parse(text))).toEqual([
      { ...articleDefaultsFallback, target_words: 900, ai_mode: "local" },
      { ...articleDefaultsFallback, target_words: 900, ai_mode: "local", density: "high" },
    ]);
    expect(client.getQueryData(queryKeys.defaults())).toMatchObject({ ai_mode: "local", density: "high" });
  });
});
