import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeBridge, removeBridge } from "./testing/fake-bridge";
import {
  checkForUpdates,
  installUpdate,
  resetUpdaterForTests,
  updateErrorText,
  updateProgressEvent,
  useUpdater,
} from "./updater";

type Operation = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

// The fake bridge with scripted shell operations; returns the names called.
function withOperations(run: Operation) {
  const fake = installFakeBridge();
  const called: { name: string; args?: Record<string, unknown> }[] = [];
  window.__QUILLORY_BRIDGE__ = {
    ...window.__QUILLORY_BRIDGE__!,
    operation: (name, args) => {
      called.push({ name, args });
      return run(name, args);
    },
  };
  return { fake, called, names: () => called.map((c) => c.name) };
}

const offered = { rid: 7, version: "0.9.14", notes: "Fixes", date: "2026-12-01" };
const status = () => useUpdater.getState().status;

beforeEach(() => resetUpdaterForTests());
afterEach(() => {
  removeBridge();
  vi.useRealTimers();
});

describe("checkForUpdates", () => {
  it("outside the window does nothing", async () => {
    await checkForUpdates();
    expect(status()).toEqual({ kind: "idle" });
  });

  it.each([
    ["no update", async () => null, false, { kind: "uptodate", checkedAt: Date.UTC(2026, 11, 16, 9, 41) }],
    ["an update", async () => offered, false, { kind: "available", version: "0.9.14", notes: "Fixes", date: "2026-12-01" }],
    ["a silent failure", async () => Promise.reject("Couldn't connect to server"), true, { kind: "idle" }],
    [
      "an asked-for failure",
      async () => Promise.reject("the update check failed: network error: Couldn't connect to server"),
      false,
      { kind: "error", message: "Could not reach the update server. Check your internet connection." },
    ],
  ])("%s", async (_, answer, silent, expected) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.UTC(2026, 11, 16, 9, 41));
    withOperations(answer);
    await checkForUpdates(silent);
    expect(status()).toEqual(expected);
  });

  it("runs one check at a time and none during a download", async () => {
    const answer = deferred<unknown>();
    const { names } = withOperations(() => answer.promise);
    const first = checkForUpdates();
    await checkForUpdates();
    answer.resolve(null);
    await first;
    expect(names()).toEqual(["updater.check"]);

    useUpdater.getState().setStatus({ kind: "downloading", version: "0.9.14", done: 1, total: null });
    await checkForUpdates(true);
    expect(names()).toEqual(["updater.check"]);
  });

  it("closes a pending handle the next check no longer offers", async () => {
    let answer: unknown = offered;
    const { called } = withOperations(async (name) => (name === "updater.check" ? answer : null));
    await checkForUpdates();
    answer = null;
    await checkForUpdates();
    expect(called.map((c) => [c.name, c.args])).toEqual([
      ["updater.check", undefined],
      ["updater.check", undefined],
      ["resources.close", { rid: 7 }],
    ]);
  });
});

describe("installUpdate", () => {
  it("downloads with progress, then restarts; late events change nothing", async () => {
    const seen: unknown[] = [];
    let fire: (payload: object) => void = () => undefined;
    const { fake, names } = withOperations(async (name, args) => {
      if (name === "updater.check") return offered;
      if (name === "updater.download_and_install") {
        expect(args).toMatchObject({ rid: 7 });
        const channel = args!.channel as string;
        fire = (payload) => fake.fire(updateProgressEvent, { channel, ...payload });
        fake.fire(updateProgressEvent, { channel: "another", kind: "progress", chunk_length: 99 });
        fire({ kind: "started", content_length: 200 });
        fire({ kind: "progress", chunk_length: 150 });
        fire({ kind: "progress", chunk_length: 150 });
        fire({ kind: "progress" });
        fire({ kind: "finished" });
      }
      return null;
    });
    await checkForUpdates();
    const unsubscribe = useUpdater.subscribe((s) => seen.push(s.status));
    await installUpdate();
    fire({ kind: "progress", chunk_length: 1 });
    unsubscribe();
    expect(seen).toEqual([
      { kind: "downloading", version: "0.9.14", done: 0, total: null },
      { kind: "downloading", version: "0.9.14", done: 0, total: 200 },
      { kind: "downloading", version: "0.9.14", done: 150, total: 200 },
      { kind: "downloading", version: "0.9.14", done: 300, total: 200 },
      { kind: "downloading", version: "0.9.14", done: 300, total: 200 },
      { kind: "downloading", version: "0.9.14", done: 300, total: 200 },
      { kind: "restarting", version: "0.9.14" },
    ]);
    expect(names()).toEqual(["updater.check", "updater.download_and_install", "process.restart"]);
    expect(fake.listeners(updateProgressEvent)).toBe(0);
  });

  it("does nothing unless an update is offered, and a failure keeps the handle", async () => {
    let fail = true;
    const { names } = withOperations(async (name) => {
      if (name === "updater.check") return offered;
      if (name === "updater.download_and_install" && fail) {
        throw { kind: "invalid_input", message: "the update package's signature does not match it" };
      }
      return null;
    });
    await installUpdate();
    expect(names()).toEqual([]);

    await checkForUpdates();
    await installUpdate();
    expect(status()).toEqual({ kind: "error", message: "the update package's signature does not match it" });
    useUpdater.getState().setStatus({ kind: "available", version: "0.9.14", notes: null, date: null });
    fail = false;
    await installUpdate();
    expect(status()).toEqual({ kind: "restarting", version: "0.9.14" });
  });
});

describe("updateErrorText", () => {
  const network = "Could not reach the update server. Check your internet connection.";
  it.each([
    [new Error("fetch failed"), network],
    ["DNS lookup failed", network],
    ["Operation Timed Out", network],
    ["timeout", network],
    ["error sending request for url", network],
    [{ message: "Network unreachable" }, network],
    ["the update package was signed with another key", "the update package was signed with another key"],
    ["y".repeat(500), "y".repeat(200)],
    [404, "404"],
  ])("%s", (failure, text) => {
    expect(updateErrorText(failure)).toBe(text);
  });
});

