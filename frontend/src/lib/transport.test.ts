// The generated event accessors over the real transport and a fake bridge.
import { afterEach, describe, expect, it } from "vitest";
import { events } from "./bindings";
import { installFakeBridge, removeBridge } from "./testing/fake-bridge";

afterEach(removeBridge);

const progress = (value: number) => ({ job_id: "j1", stage: "write" as const, progress: value, message: null });

describe("the transport", () => {
  it("the main window's events are the page's own; another window is refused and nothing is registered", async () => {
    const bridge = installFakeBridge();
    const heard: unknown[] = [];
    const stop = await events.jobProgress({ label: "main" }).listen((e) => heard.push(e));
    bridge.fire("job-progress", progress(0.5));
    stop();
    bridge.fire("job-progress", progress(0.75));
    expect(heard).toEqual([{ event: "job-progress", payload: progress(0.5) }]);

    await events.jobProgress({ label: "main" }).emit(progress(1));
    expect(bridge.emitted).toEqual([{ event: "job-progress", payload: progress(1) }]);

    const other = events.jobProgress({ label: "settings" });
    await expect(other.listen(() => undefined)).rejects.toThrow('There is no window named "settings".');
    await expect(other.emit(progress(1))).rejects.toThrow("settings");
    expect(bridge.listeners("job-progress")).toBe(0);
    expect(bridge.emitted).toHaveLength(1);
  });

  it("once hears the first event and ends its listener", async () => {
    const bridge = installFakeBridge();
    const heard: number[] = [];
    await events.jobProgress.once((e) => heard.push(e.payload.progress));
    bridge.fire("job-progress", progress(0.25));
    bridge.fire("job-progress", progress(0.5));
    expect(heard).toEqual([0.25]);
    expect(bridge.listeners("job-progress")).toBe(0);
  });

  it("without a bridge listening and emitting reject with an Error", async () => {
    await expect(events.jobProgress.listen(() => undefined)).rejects.toBeInstanceOf(Error);
    await expect(events.jobProgress.emit(progress(1))).rejects.toBeInstanceOf(Error);
  });
});
