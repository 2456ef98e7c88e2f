// The shell's bridge script over its HTTP transport, run in a sandbox with
// a scripted fetch and event source.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import vm from "node:vm";
import { describe, expect, it } from "vitest";
import type { QuilloryBridge } from "./bridge";

const script = readFileSync(fileURLToPath(new URL("../../../src/shell/bridge.js", import.meta.url)), "utf8");

type Reply = { status: number; body: string };

function load(config: object | undefined, reply: (url: string, body: unknown) => Reply) {
  const requests: { url: string; headers: Record<string, string>; body: unknown }[] = [];
  const sources: { url: string; onmessage?: (m: { data: string }) => void }[] = [];
  const sandbox: Record<string, unknown> = {
    console,
    fetch: async (url: string, init: { headers: Record<string, string>; body: string }) => {
      const body = JSON.parse(init.body);
      requests.push({ url, headers: init.headers, body });
      const r = reply(url, body);
      return { status: r.status, text: async () => r.body };
    },
    EventSource: class {
      constructor(readonly url: string) {
        sources.push(this as never);
      }
    },
  };
  sandbox.window = sandbox;
  if (config) sandbox.__QUILLORY_BRIDGE_CONFIG__ = config;
  vm.runInNewContext(script, sandbox);
  const bridge = sandbox.__QUILLORY_BRIDGE__ as QuilloryBridge | undefined;
  const send = (data: unknown) => sources.forEach((s) => s.onmessage?.({ data: JSON.stringify(data) }));
  return { bridge, requests, sources, send, sandbox };
}

const http = { transport: "http", base: "http://127.0.0.1:4000/", token: "t0k" };

describe("the bridge script", () => {
  it("invokes a command with the token and resolves the answer", async () => {
    const { bridge, requests } = load(http, () => ({ status: 200, body: '{"id":"j1"}' }));
    expect(await bridge!.invoke("get_job", { id: "j1" })).toEqual({ id: "j1" });
    await bridge!.invoke("list_jobs");
    expect(requests.map((r) => [r.url, r.headers["X-Quillory-Token"], r.body])).toEqual([
      ["http://127.0.0.1:4000/ipc/get_job", "t0k", { id: "j1" }],
      ["http://127.0.0.1:4000/ipc/list_jobs", "t0k", {}],
    ]);
  });

  it.each([
    ["an AppError", { status: 422, body: '{"kind":"not_found","message":"job x"}' }, { kind: "not_found", message: "job x" }],
    ["a refusal text", { status: 422, body: '"unknown command nope"' }, "unknown command nope"],
  ])("rejects with the plain value of %s", async (_, reply, value) => {
    const { bridge } = load(http, () => reply);
    const rejection = await bridge!.invoke("nope").catch((e: unknown) => e);
    expect(rejection).toEqual(value);
    expect(rejection).not.toBeInstanceOf(Error);
  });

  it("rejects with an Error when the host refuses the transport", async () => {
    const { bridge } = load(http, () => ({ status: 403, body: "forbidden" }));
    await expect(bridge!.invoke("list_jobs")).rejects.toHaveProperty("message", expect.stringContaining("403"));
  });

  it("listens through the permission check, delivers {event, payload} and ends on unlisten", async () => {
    const { bridge, requests, sources, send } = load(http, () => ({ status: 200, body: "null" }));
    const heard: unknown[] = [];
    const unlisten = await bridge!.listen("job-progress", (e) => heard.push(e));
    const drops: unknown[] = [];
    await bridge!.onDragDrop((e) => drops.push(e));
    expect(requests[0]).toMatchObject({ url: "http://127.0.0.1:4000/op/event.listen", body: { event: "job-progress" } });
    expect(sources.map((s) => s.url)).toEqual(["http://127.0.0.1:4000/events?token=t0k"]);
    send({ event: "job-progress", payload: { job_id: "j1" } });
    send({ event: "job-stage-changed", payload: { job_id: "j1" } });
    send({ event: "drag-drop", payload: { paths: ["/v.mp4"], position: { x: 1, y: 2 } } });
    unlisten();
    send({ event: "job-progress", payload: { job_id: "j2" } });
    expect(heard).toEqual([{ event: "job-progress", payload: { job_id: "j1" } }]);
    expect(drops).toEqual([{ type: "drop", paths: ["/v.mp4"], position: { x: 1, y: 2 } }]);
  });

  it("addresses pictures with the token and escapes each path component", () => {
    const { bridge } = load(http, () => ({ status: 200, body: "null" }));
    expect(bridge!.assetUrl("/data/projects/j 1/a#b.jpg")).toBe(
      "http://127.0.0.1:4000/asset/data/projects/j%201/a%23b.jpg?token=t0k",
    );
  });

  it("installs no bridge without a known transport, and the config is not left on the page", () => {
    expect(load(undefined, () => ({ status: 200, body: "null" })).bridge).toBeUndefined();
    const { sandbox } = load(http, () => ({ status: 200, body: "null" }));
    expect(sandbox.__QUILLORY_BRIDGE_CONFIG__).toBeUndefined();
  });

  it("talks to the window's message handler with its token and hears batches of events", async () => {
    const posted: unknown[] = [];
    const replies: string[] = [
      '{"ok":true,"value":{"name":"Quillory"}}',
      '{"ok":false,"value":{"kind":"not_found","message":"job x"}}',
      '{"ok":false,"value":"unknown command nope"}',
      '{"ok":true,"value":null}',
    ];
    const sandbox: Record<string, unknown> = {
      console,
      webkit: {
        messageHandlers: {
          quillory: {
            postMessage(message: unknown) {
              posted.push(message);
              return Promise.resolve(replies.shift());
            },
          },
        },
      },
    };
    sandbox.window = sandbox;
    sandbox.__QUILLORY_BRIDGE_CONFIG__ = { transport: "webkit", handler: "quillory", deliver: "__D__", token: "t0k" };
    vm.runInNewContext(script, sandbox);
    const bridge = sandbox.__QUILLORY_BRIDGE__ as QuilloryBridge;
    expect(await bridge.invoke("app_info")).toEqual({ name: "Quillory" });
    expect(await bridge.invoke("get_job", { id: "x" }).catch((e: unknown) => e)).toEqual({ kind: "not_found", message: "job x" });
    expect(await bridge.invoke("nope").catch((e: unknown) => e)).toBe("unknown command nope");
    const heard: unknown[] = [];
    await bridge.listen("job-progress", (e) => heard.push(e.payload));
    expect(posted).toEqual([
      { token: "t0k", kind: "ipc", name: "app_info", args: {} },
      { token: "t0k", kind: "ipc", name: "get_job", args: { id: "x" } },
      { token: "t0k", kind: "ipc", name: "nope", args: {} },
      { token: "t0k", kind: "op", name: "event.listen", args: { event: "job-progress" } },
    ]);
    (sandbox.__D__ as (events: unknown[]) => void)([
      ["job-progress", { n: 1 }],
      ["job-stage-changed", { n: 2 }],
      ["job-progress", { n: 3 }],
    ]);
    expect(heard).toEqual([{ n: 1 }, { n: 3 }]);
    expect(bridge.assetUrl("/data/j 1/a.jpg")).toBe("asset://localhost/data/j%201/a.jpg");
  });

  it("installs no bridge in the window's transport without its message handler", () => {
    const sandbox: Record<string, unknown> = { console };
    sandbox.window = sandbox;
    sandbox.__QUILLORY_BRIDGE_CONFIG__ = { transport: "webkit", handler: "quillory", deliver: "__D__", token: "" };
    vm.runInNewContext(script, sandbox);
    expect(sandbox.__QUILLORY_BRIDGE__).toBeUndefined();
  });
});
