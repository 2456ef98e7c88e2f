// Real jobs for the page tests: jobs on the fixture video, created through
// the host's commands and followed until they reach a status; and a loopback model proxy in front of the scripted model server
// that fails or holds the requests of one schema name on demand.
import { readFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { call, control, jobWaitLimit, startHost } from "./harness.mjs";

export { call, control };

/** A test host with the scripted model server, past the first-run setup. */
export async function startJobHost() {
  const host = await startHost(["--scripted-model"]);
  await call(host, "set_setting", { key: "setup_complete", valueJson: "true" });
  return host;
}

/**
 * The folder of the shared finished job (the CTest fixture finished_job
 * makes it): "data", the data folder of a host that ran one job to done,
 * and "job.json", that job's id.
 */
export function finishedJobFolder() {
  const folder = process.env.QUILLORY_E2E_FINISHED_JOB;
  if (!folder) throw new Error("QUILLORY_E2E_FINISHED_JOB is not set (the CTest entry sets it)");
  return folder;
}

/**
 * A test host of its own started from a copy of the shared finished job's
 * data folder, with the scripted model server (its provider points at this
 * host's server, not the one that made the job) and the fakes in `flags`.
 * Resolves to {host, job}.
 */
export async function startFinishedJobHost(flags = []) {
  const folder = finishedJobFolder();
  const { id } = JSON.parse(readFileSync(path.join(folder, "job.json"), "utf8"));
  const host = await startHost(["--scripted-model", ...flags, "--data-from", path.join(folder, "data")]);
  const job = await call(host, "get_job", { id });
  if (job.status !== "done") throw new Error(`the shared job is ${job.status}`);
  return { host, job };
}

/** The 40-second fixture video with cuts and speech. */
export const fixtureVideo = () => {
  const video = process.env.QUILLORY_E2E_VIDEO;
  if (!video) throw new Error("QUILLORY_E2E_VIDEO is not set (the CTest entry sets it)");
  return video;
};

export const cloudOptions = { ai_mode: "cloud", format: "long_form", style: "tutorial", density: "medium", own_video: true };

export const createJob = (host, options = {}) =>
  call(host, "create_job", { input: { source: fixtureVideo(), options: { ...cloudOptions, ...options } } });

/** Polls get_job until `test(job)` holds; resolves to that job. */
export async function waitForJob(host, id, test, timeoutMs = jobWaitLimit) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const job = await call(host, "get_job", { id });
    if (test(job)) return job;
    if (Date.now() > end) throw new Error(`job ${id} stayed ${job.status} at ${job.stage}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export const finished = (job) => ["done", "failed", "cancelled", "paused"].includes(job.status);

/** A job run to done (a real run on a loaded machine can take minutes). */
export async function doneJob(host) {
  const job = await createJob(host);
  return waitForJob(host, job.id, finished).then((j) => {
    if (j.status !== "done") throw new Error(`the job ended ${j.status}: ${j.error}`);
    return j;
  });
}

// An OpenAI-style reply with `text`: one completion object, or for a
// streaming request one content event, the finish and [DONE].
function completion(res, body, text) {
  let streaming = false;
  try {
    streaming = JSON.parse(body.toString("utf8"))?.stream === true;
  } catch {}
  const usage = { prompt_tokens: 10, completion_tokens: 10, total_tokens: 20 };
  if (!streaming) {
    res.writeHead(200, { "Content-Type": "application/json" });
    const choice = { index: 0, message: { role: "assistant", content: text }, finish_reason: "stop" };
    return res.end(JSON.stringify({ id: "answer", object: "chat.completion", model: "scripted", choices: [choice], usage }));
  }
  res.writeHead(200, { "Content-Type": "text/event-stream" });
  const event = (value) => res.write(`data: ${JSON.stringify(value)}\n\n`);
  const chunk = { id: "answer", object: "chat.completion.chunk", model: "scripted" };
  event({ ...chunk, choices: [{ index: 0, delta: { role: "assistant", content: text }, finish_reason: null }] });
  event({ ...chunk, choices: [{ index: 0, delta: {}, finish_reason: "stop" }], usage });
  res.end("data: [DONE]\n\n");
}

/**
 * Puts a proxy in front of the scripted model server and points the
 * "scripted" provider at it. `fail(name, message, status)` answers that
 * name's requests with that error (a 400 refusal unless told); `answer(name, text)` with that reply text;
 * `hold(name)` keeps them until `release()`. `close()` undoes it.
 */
export async function modelProxy(host) {
  const target = host.ports.scripted_model;
  const failing = new Map();
  const answering = new Map();
  const holding = new Set();
  let released = null;
  let gate = Promise.resolve();
  const seen = [];
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    let name = "";
    try {
      name = JSON.parse(body.toString("utf8"))?.response_format?.json_schema?.name ?? "";
    } catch {}
    seen.push(name);
    if (failing.has(name)) {
      const { message, status } = failing.get(name);
      res.writeHead(status, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ error: { message, type: "invalid_request_error" } }));
    }
    if (holding.has(name)) await gate;
    if (answering.has(name)) return completion(res, body, answering.get(name));
    const upstream = http.request(
      { host: "127.0.0.1", port: target, path: req.url, method: req.method, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  // A test that fails before closing it must not keep its file running.
  server.unref();
  const settings = await call(host, "get_ai_settings");
  const original = settings.providers[0].config;
  const config = { ...original, base_url: `http://127.0.0.1:${server.address().port}/v1` };
  await call(host, "save_provider", { config, apiKey: null });
  return {
    /** Points the provider back at the scripted model server and stops. */
    async close() {
      released?.();
      try {
        await call(host, "save_provider", { config: original, apiKey: null });
      } finally {
        server.closeAllConnections();
        await new Promise((resolve) => server.close(resolve));
      }
    },
    seen,
    fail: (name, message, status = 400) => failing.set(name, { message, status }),
    pass: (name) => failing.delete(name),
    answer: (name, text) => answering.set(name, text),
    unanswer: (name) => answering.delete(name),
    hold(name) {
      holding.add(name);
      gate = new Promise((resolve) => (released = resolve));
    },
    release() {
      holding.clear();
      released?.();
    },
  };
}

/**
 * Holds the page's calls of one command in the browser until the returned
 * function is called (then they go on to the host).
 */
export async function holdCommand(page, name) {
  let release;
  const gate = new Promise((resolve) => (release = resolve));
  await page.route(`**/ipc/${name}`, async (route) => {
    await gate;
    await route.continue();
  });
  return release;
}

/** Answers the page's calls of one command in the browser with `value` (a refusal when `status` is 422). */
export async function answerCommand(page, name, value, status = 200) {
  await page.route(`**/ipc/${name}`, (route) =>
    route.fulfill({ status, contentType: "application/json", body: JSON.stringify(value) }),
  );
}
