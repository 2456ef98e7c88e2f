// A fake transport for the generated bindings: records every invocation and
// answers with what the test chose; events go to the handlers listening.
export type TransportWindow = {
  label: string
};
export type TransportEvent<T> = {
  event: string; payload: T
};

export type Invocation = {
  command: string; args: Record<string, unknown>[]
};
export const invocations: Invocation[] = [];

let answer: (command: string) => Promise<unknown> = async () => null;
export function answerWith(next: (command: string) => Promise<unknown>): void { answer = next; }

export async function invoke<T>(command: string, ...args: Record<string, unknown>[]): Promise<T> {
  invocations.push({command, args});
  return (await answer(command)) as T;
}

type Handler = (event: TransportEvent<unknown>) => void;
const handlers = new Map<string, Set<Handler>>();

export async function listen<T>(
    event: string,
    handler: (event: TransportEvent<T>) => void,
    target?: TransportWindow,
    ): Promise<() => void> {
  const key = `${target?.label ?? '*'}/${event}`;
  const set = handlers.get(key) ?? new Set<Handler>();
  handlers.set(key, set);
  const entry = handler as Handler;
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

export async function emit(
    event: string, payload?: unknown, target?: TransportWindow): Promise<void> {
  for (const entry of [...(handlers.get(`${target?.label ?? '*'}/${event}`) ?? [])])
    entry({event, payload});
}
