// A bridge for the tests: scripted command answers, recorded calls, and
// events fired by hand. Installing it puts the page "inside the window".
import type { QuilloryBridge, ShellEvent } from "../bridge";

type Answer = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeBridge {
  calls: { name: string; args: Record<string, unknown> | undefined }[];
  emitted: { event: string; payload: unknown }[];
  answers: Record<string, Answer>;
  fire(event: string, payload: unknown): void;
  listeners(event: string): number;
  /** Registrations wait until this resolves (to test ending before they are done). */
  registrationGate: Promise<void>;
}

export function installFakeBridge(answers: Record<string, Answer> = {}): FakeBridge {
  const handlers = new Map<string, Set<(event: ShellEvent<unknown>) => void>>();
  const fake: FakeBridge = {
    calls: [],
    emitted: [],
    answers,
    registrationGate: Promise.resolve(),
    fire(event, payload) {
      for (const handler of handlers.get(event) ?? []) handler({ event, payload });
    },
    listeners: (event) => handlers.get(event)?.size ?? 0,
  };
  const bridge: QuilloryBridge = {
    async invoke(name, args) {
      fake.calls.push({ name, args });
      const answer = fake.answers[name];
      if (!answer) throw new Error(`no answer scripted for ${name}`);
      return answer(args);
    },
    async listen(event, handler) {
      await fake.registrationGate;
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      const h = handler as (event: ShellEvent<unknown>) => void;
      set.add(h);
      return () => set.delete(h);
    },
    emit: async (event, payload) => {
      fake.emitted.push({ event, payload });
    },
    operation: async () => undefined,
    assetUrl: (path) => path,
    onDragDrop: async () => () => undefined,
  };
  window.__QUILLORY_BRIDGE__ = bridge;
  return fake;
}

export function removeBridge(): void {
  delete window.__QUILLORY_BRIDGE__;
}

export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

export const job = (id: string, created_at: number, fields: Record<string, unknown> = {}) => ({
  id,
  source_url: null,
  source_kind: null,
  title: null,
  duration_ms: null,
  options: { ai_mode: "cloud" },
  status: "running",
  stage: "transcribe",
  progress: 0.1,
  error: null,
  routing: {},
  prompt_version: null,
  created_at,
  updated_at: created_at,
  ...fields,
});

/** Lets every settled promise's handlers run. */
export const flush = () => new Promise((r) => setTimeout(r, 0));
