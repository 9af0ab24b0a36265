// A stand-in for the desktop shell's bridge object: commands answer from a table (a function may
// throw or return a promise), events are sent with emit(), and every call is recorded.
import type { ShellBridge } from "./bridge";

type Handler = (args: unknown) => unknown;

export interface FakeShellBridge extends ShellBridge {
  calls: Array<{ command: string; args: unknown }>;
  handle(command: string, handler: Handler): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  install(): () => void;
}

export function fakeShellBridge(handlers: Record<string, Handler> = {}): FakeShellBridge {
  const table = new Map(Object.entries(handlers));
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const bridge: FakeShellBridge = {
    calls: [],
    invoke(command, args) {
      bridge.calls.push({ command, args });
      const handler = table.get(command);
      if (!handler) return Promise.reject(`unknown command ${command}`);
      try {
        return Promise.resolve(handler(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, listener) {
      const set = listeners.get(event) ?? new Set();
      set.add(listener);
      listeners.set(event, set);
      return () => set.delete(listener);
    },
    handle(command, handler) {
      table.set(command, handler);
    },
    emit(event, payload) {
      for (const l of [...(listeners.get(event) ?? [])]) l(payload);
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    /** Puts the bridge on window as the shell does; returns the undo. */
    install() {
      Object.defineProperty(window, "orvexShell", { value: bridge, configurable: true, writable: true });
      return () => {
        delete (window as unknown as { orvexShell?: unknown }).orvexShell;
      };
    },
  };
  return bridge;
}

export { deferred } from "../testing/deferred";
