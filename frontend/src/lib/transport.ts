// The transport the generated bindings call: the shell bridge, nothing else.
// The shell has exactly one window, "main", so an event addressed to it is
// an ordinary event; an address naming any other window is refused rather
// than delivered to the wrong place.
import * as bridge from "./bridge";

export type TransportEvent<T> = bridge.ShellEvent<T>;
export type TransportWindow = { label: string };

const mainWindow = "main";

function checkTarget(target: TransportWindow | undefined): void {
  if (target !== undefined && target.label !== mainWindow) {
    throw new Error(`There is no window named "${target.label}".`);
  }
}

export async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  return bridge.invoke<T>(command, args);
}

export async function listen<T>(
  event: string,
  handler: (event: TransportEvent<T>) => void,
  target?: TransportWindow,
): Promise<() => void> {
  checkTarget(target);
  return bridge.listen<T>(event, handler);
}

export async function emit(event: string, payload?: unknown, target?: TransportWindow): Promise<void> {
  checkTarget(target);
  return bridge.emit(event, payload);
}
