import { QueryObserver } from "@tanstack/react-query";
import { afterEach, describe, expect, it } from "vitest";
import { makeQueryClient } from "./client";
import { queryKeys } from "./keys";
import { articleForJobQuery, jobQuery, jobsQuery } from "./queries";
import { deferred, flush, installFakeBridge, job, removeBridge } from "./testing/fake-bridge";
import { wireJobEvents } from "./wiring";

afterEach(removeBridge);

async function wired(answers: Parameters<typeof installFakeBridge>[0] = {}) {
  const bridge = installFakeBridge(answers);
  const client = makeQueryClient();
  const stop = wireJobEvents(client);
  await flush();
  return { bridge, client, stop };
}

describe("job events in the cache", () => {
  it("a progress event for a job in no key writes nothing and fetches nothing", async () => {
    const { bridge, client } = await wired();
    bridge.fire("job-progress", { job_id: "j1", stage: "write", progress: 0.5, message: null });
    expect(client.getQueryCache().getAll()).toHaveLength(0);
    expect(bridge.calls).toHaveLength(0);
  });

  it("progress and a null stage patch the job and its list entry, keeping the order", async () => {
    const { bridge, client } = await wired();
    client.setQueryData(queryKeys.job("j1"), job("j1", 10));
    client.setQueryData(queryKeys.jobs(), [job("j2", 20), job("j1", 10)]);
    bridge.fire("job-progress", { job_id: "j1", stage: "write", progress: 0.5, message: null });
    expect(client.getQueryData(queryKeys.job("j1"))).toMatchObject({ stage: "write", progress: 0.5 });
    bridge.fire("job-stage-changed", { job_id: "j1", stage: null });
    expect(client.getQueryData(queryKeys.job("j1"))).toMatchObject({ stage: null, progress: 0.5 });
    const list = client.getQueryData<{ id: string; stage: unknown }[]>(queryKeys.jobs())!;
    expect(list.map((j) => [j.id, j.stage])).toEqual([["j2", "transcribe"], ["j1", null]]);
    expect(bridge.calls).toHaveLength(0);
  });

  it("a change to failed shows at once, then the job and the list are fetched again", async () => {
    const fresh = deferred<unknown>();
    const { bridge, client } = await wired({
      get_job: () => fresh.promise,
      list_jobs: () => [job("j1", 10, { status: "failed", error: "from the core" })],
    });
    client.setQueryData(queryKeys.job("j1"), job("j1", 10));
    client.setQueryData(queryKeys.jobs(), [job("j1", 10)]);
    const observers = [new QueryObserver(client, jobQuery("j1")), new QueryObserver(client, jobsQuery())];
    const ends = observers.map((o) => o.subscribe(() => undefined));

    bridge.fire("job-status-changed", { job_id: "j1", status: "failed", error: "boom" });
    expect(client.getQueryData(queryKeys.job("j1"))).toMatchObject({ status: "failed", error: "boom" });
    expect(client.getQueryData(queryKeys.jobs())).toMatchObject([{ status: "failed", error: "boom" }]);
    expect(bridge.calls.map((c) => c.name)).toEqual(["list_jobs", "get_job"]);

    fresh.resolve(job("j1", 10, { status: "failed", error: "from the core" }));
    await flush();
    expect(client.getQueryData(queryKeys.job("j1"))).toMatchObject({ error: "from the core" });
    expect(client.getQueryData(queryKeys.jobs())).toMatchObject([{ error: "from the core" }]);
    ends.forEach((end) => end());
  });

  // Claimed in the millisecond it was created, the job's two states share one time.
  it.each([60, 50])("a job cached after its status event takes the later refetched copy (updated %i)", async (updated) => {
    const listed = deferred<unknown>();
    const { bridge, client } = await wired({ list_jobs: () => listed.promise });
    const end = new QueryObserver(client, jobsQuery()).subscribe(() => undefined);
    listed.resolve([]);
    await flush();
    bridge.answers.list_jobs = () => [job("new", 50, { status: "running", updated_at: updated })];
    bridge.fire("job-status-changed", { job_id: "new", status: "running", error: null });
    client.setQueryData(queryKeys.job("new"), job("new", 50, { status: "queued", updated_at: 50 }));
    await flush();
    expect(client.getQueryData(queryKeys.job("new"))).toMatchObject({ status: "running" });
    expect(bridge.calls.map((c) => c.name)).toEqual(["list_jobs", "list_jobs"]);
    end();
  });

  it("a written section refetches a watched article and fetches nothing for an uncached one", async () => {
    const { bridge, client } = await wired({ get_article_for_job: () => ({ id: "a1" }) });
    bridge.fire("article-section-written", { job_id: "j9", index: 0, total: 3, heading: "One" });
    expect(bridge.calls).toHaveLength(0);

    const end = new QueryObserver(client, articleForJobQuery("j1")).subscribe(() => undefined);
    await flush();
    bridge.fire("article-section-written", { job_id: "j1", index: 0, total: 3, heading: "One" });
    await flush();
    expect(bridge.calls.map((c) => c.name)).toEqual(["get_article_for_job", "get_article_for_job"]);
    end();
  });

  it("registers four listeners and ends them all, also when the end comes before registration", async () => {
    const events = ["job-progress", "job-stage-changed", "article-section-written", "job-status-changed"];
    const { bridge, stop } = await wired();
    expect(events.map((e) => bridge.listeners(e))).toEqual([1, 1, 1, 1]);
    expect(bridge.listeners("transcript-segment") + bridge.listeners("frame-described")).toBe(0);
    stop();
    expect(events.map((e) => bridge.listeners(e))).toEqual([0, 0, 0, 0]);

    const late = installFakeBridge();
    const gate = deferred<void>();
    late.registrationGate = gate.promise;
    const stopEarly = wireJobEvents(makeQueryClient());
    stopEarly();
    gate.resolve();
    await flush();
    expect(events.map((e) => late.listeners(e))).toEqual([0, 0, 0, 0]);
  });
});
