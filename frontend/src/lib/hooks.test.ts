import { MutationObserver, QueryObserver } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { commands } from "./bindings";
import { articleDefaultsFallback } from "./cache";
import { makeQueryClient } from "./client";
import { sampleEnvironment } from "./environment";
import { queryKeys } from "./keys";
import {
  createJobMutation,
  deleteJobMutation,
  downloadLocalModelMutation, retryJobMutation,
  saveSettingsMutation,
} from "./mutations";
import { defaultsQuery, environmentQuery, localModelsQuery, setupCompleteQuery } from "./queries";
import { CommandError, unwrap } from "./result";
import { installFakeBridge, job, removeBridge } from "./testing/fake-bridge";

afterEach(() => {
  removeBridge();
  vi.useRealTimers();
});

const run = <V>(client: ReturnType<typeof makeQueryClient>, options: object, variables: V) =>
  new MutationObserver(client, options).mutate(variables as never);

describe("job mutations", () => {
  it("creating a job with no cached list stores the job and leaves the list empty", async () => {
    installFakeBridge({ create_job: () => job("new", 50) });
    const client = makeQueryClient();
    await run(client, createJobMutation(client), { source: "https://example.com/v", options: {} });
    expect(client.getQueryData(queryKeys.job("new"))).toMatchObject({ id: "new" });
    expect(client.getQueryData(queryKeys.jobs())).toBeUndefined();
  });

  it("a retried old job lands by created_at, ahead of an equal one", async () => {
    installFakeBridge({ retry_job: () => job("old", 20, { status: "queued" }) });
    const client = makeQueryClient();
    client.setQueryData(queryKeys.jobs(), [job("a", 30), job("b", 20), job("old", 20), job("c", 10)]);
    await run(client, retryJobMutation(client), "old");
    const ids = client.getQueryData<{ id: string }[]>(queryKeys.jobs())!.map((j) => j.id);
    expect(ids).toEqual(["a", "old", "b", "c"]);
  });

  // Claimed in the millisecond it was created, the job's two states share one time.
  it.each([60, 50])("a created job whose events overtook the answer keeps the later listed copy (updated %i)", async (updated) => {
    installFakeBridge({ create_job: () => job("new", 50, { status: "queued", updated_at: 50 }) });
    const client = makeQueryClient();
    client.setQueryData(queryKeys.jobs(), [job("new", 50, { status: "running", updated_at: updated })]);
    await run(client, createJobMutation(client), { source: "https://example.com/v", options: {} });
    expect(client.getQueryData(queryKeys.job("new"))).toMatchObject({ status: "running" });
    expect(client.getQueryData<{ status: string }[]>(queryKeys.jobs())!.map((j) => j.status)).toEqual(["running"]);
  });

  it("a delete drops the job's key and list entry; a failed one changes nothing", async () => {
    const bridge = installFakeBridge({ delete_job: () => null });
    const client = makeQueryClient();
    client.setQueryData(queryKeys.job("a"), job("a", 1));
    client.setQueryData(queryKeys.jobs(), [job("b", 2), job("a", 1)]);
    await run(client, deleteJobMutation(client), "a");
    expect(client.getQueryState(queryKeys.job("a"))).toBeUndefined();
    expect(client.getQueryData<{ id: string }[]>(queryKeys.jobs())!.map((j) => j.id)).toEqual(["b"]);

    bridge.answers.delete_job = () => Promise.reject({ kind: "not_found", message: "job b" });
    await expect(run(client, deleteJobMutation(client), "b")).rejects.toThrow("job b");
    expect(client.getQueryData<unknown[]>(queryKeys.jobs())).toHaveLength(1);
  });
});

describe("results and errors", () => {
  it.each([
    ["an AppError", { kind: "invalid_input", message: "Give the brand voice a name." }, "Give the brand voice a name."],
    ["a shell refusal text", "missing required key id", "missing required key id"],
  ])("a rejection with %s is an error result whose unwrap shows the message", async (_, value, message) => {
    installFakeBridge({ get_job: () => Promise.reject(value) });
    const result = await commands.getJob("j1");
    expect(result).toEqual({ status: "error", error: value });
    const thrown = (() => {
      try {
        unwrap(result);
      } catch (e) {
        return e as CommandError;
      }
    })();
    expect(thrown).toBeInstanceOf(CommandError);
    expect(thrown?.message).toBe(message);
    expect(thrown?.error).toEqual(value);
  });

  it("a rejection with an Error is thrown again unchanged, and without a bridge every binding throws", async () => {
    const failure = new Error("bridge broke");
    installFakeBridge({ get_job: () => Promise.reject(failure) });
    await expect(commands.getJob("j1")).rejects.toBe(failure);
    removeBridge();
    await expect(commands.listJobs()).rejects.toBeInstanceOf(Error);
    await expect(commands.appInfo()).rejects.toBeInstanceOf(Error);
  });
});

describe("settings", () => {
  it.each([
    ['{"target_words":1200}', { ...articleDefaultsFallback, target_words: 1200 }],
    ['{"target_words":900,"density":null,"extra":1}', { ...articleDefaultsFallback, target_words: 900 }],
    ["{not json", articleDefaultsFallback],
    [null, articleDefaultsFallback],
  ])("stored defaults %s read as the full object", async (stored, expected) => {
    const bridge = installFakeBridge({ get_setting: () => stored });
    const defaults = await makeQueryClient().fetchQuery(defaultsQuery());
    expect(defaults).toEqual(expected);
    expect(bridge.calls).toEqual([{ name: "get_setting", args: { key: "defaults" } }]);
  });

  it("settings are written in order; the first failure stops the loop and the flag stays unset", async () => {
    const bridge = installFakeBridge({
      set_setting: (args) =>
        args?.key === "model_tier" ? Promise.reject({ kind: "internal", message: "disk full" }) : null,
    });
    const client = makeQueryClient();
    const settings = { ai_mode: "local", model_tier: "small", setup_complete: true };
    await expect(run(client, saveSettingsMutation(client), settings)).rejects.toThrow("disk full");
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { key: "ai_mode", valueJson: '"local"' },
      { key: "model_tier", valueJson: '"small"' },
    ]);
    expect(client.getQueryData(queryKeys.setupComplete())).toBeUndefined();

    bridge.answers.set_setting = () => null;
    await run(client, saveSettingsMutation(client), settings);
    expect(bridge.calls.slice(2).map((c) => c.args?.key)).toEqual(["ai_mode", "model_tier", "setup_complete"]);
    expect(client.getQueryData(queryKeys.setupComplete())).toBe(true);
  });

  it("the setup flag is true only for a stored JSON true", async () => {
    for (const [stored, expected] of [["true", true], ['"true"', false], [null, false]] as const) {
      installFakeBridge({ get_setting: () => stored });
      expect(await makeQueryClient().fetchQuery(setupCompleteQuery())).toBe(expected);
    }
  });
});

describe("outside the application window", () => {
  it("the setup flag is true, the environment is the sample and settings writes are skipped", async () => {
    const client = makeQueryClient();
    expect(await client.fetchQuery(setupCompleteQuery())).toBe(true);
    expect(await client.fetchQuery(environmentQuery())).toEqual(sampleEnvironment);
    await run(client, saveSettingsMutation(client), { setup_complete: true });
    expect(client.getQueryData(queryKeys.setupComplete())).toBe(true);
  });
});

describe("local-model polling", () => {
  it("polls every 1,000 ms while a model downloads and stops after the first fetch without one", async () => {
    vi.useFakeTimers();
    const states = ["downloading", "downloading", "installed"];
    const bridge = installFakeBridge({
      list_local_models: () => ({
        hardware: { ram_gb: 16, free_disk_gb: 100, os: "linux", arch: "x86_64" },
        models: [{ id: "m", status: states.shift() ?? "installed" }],
      }),
    });
    const client = makeQueryClient();
    const end = new QueryObserver(client, localModelsQuery()).subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(bridge.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.calls).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bridge.calls).toHaveLength(3);

    // A download started from a page makes the list show it and polling resume.
    states.push("downloading", "installed");
    bridge.answers.download_local_model = () => null;
    await run(client, downloadLocalModelMutation(client), "m");
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.calls.map((c) => c.name).slice(3)).toEqual(["download_local_model", "list_local_models"]);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.calls).toHaveLength(6);
    end();
  });
});
