// The one way from the page into the shell. The shell (or the browser test
// host) installs its bridge on the window before any page script runs; the
// generated command bindings and event accessors reach the shell only
// through the functions here. Without a bridge the page runs outside the
// application window: every call throws.

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

export interface DragDropEvent {
  type: "over" | "leave" | "drop";
  paths: string[];
  position: { x: number; y: number } | null;
}

export interface QuilloryBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
  operation(name: string, args?: Record<string, unknown>): Promise<unknown>;
  assetUrl(path: string): string;
  onDragDrop(handler: (event: DragDropEvent) => void): Promise<UnlistenFn>;
}

declare global {
  interface Window {
    __QUILLORY_BRIDGE__?: QuilloryBridge;
  }
}

function installed(): QuilloryBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__QUILLORY_BRIDGE__;
}

function required(): QuilloryBridge {
  const bridge = installed();
  if (!bridge) throw new Error("This only works in the Quillory app.");
  return bridge;
}

/** True when the page runs inside the application window (the bridge is present). */
export function isInShell(): boolean {
  return installed() !== undefined;
}

export function invoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  return required().invoke(name, args) as Promise<T>;
}

export function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  return required().listen(event, handler);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return required().emit(event, payload);
}

export function operation<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  return required().operation(name, args) as Promise<T>;
}

export function assetUrl(path: string): string {
  return required().assetUrl(path);
}

export function onDragDrop(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  return required().onDragDrop(handler);
}
