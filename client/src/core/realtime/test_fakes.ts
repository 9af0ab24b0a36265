// Fakes of the browser pieces the channel uses, for tests: sockets, Web Locks, broadcast
// channels, the account store and the chat storage.
import type { AccountSource, AccountView, KeyValueStorage } from "./types";

export class FakeSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSED = 3;
  static instances: FakeSocket[] = [];
  static refuse = false;

  readyState = 0;
  readonly sent: Array<Record<string, unknown>> = [];
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;

  constructor(
    readonly url: string,
    readonly protocols?: string | string[],
  ) {
    if (FakeSocket.refuse) throw new Error("refused");
    FakeSocket.instances.push(this);
  }

  static reset(): void {
    FakeSocket.instances = [];
    FakeSocket.refuse = false;
  }

  static live(): FakeSocket[] {
    return FakeSocket.instances.filter((s) => s.readyState !== FakeSocket.CLOSED);
  }

  static last(): FakeSocket {
    const socket = FakeSocket.instances[FakeSocket.instances.length - 1];
    if (!socket) throw new Error("no socket was opened");
    return socket;
  }

  open(): void {
    this.readyState = FakeSocket.OPEN;
    this.onopen?.({});
  }

  receive(frame: unknown): void {
    this.onmessage?.({ data: typeof frame === "string" ? frame : JSON.stringify(frame) });
  }

  send(text: string): void {
    if (this.readyState !== FakeSocket.OPEN) throw new Error("not open");
    this.sent.push(JSON.parse(text) as Record<string, unknown>);
  }

  pings(): number[] {
    return this.sent.filter((f) => f.event === "ping").map((f) => (f.payload as { id: number }).id);
  }

  close(code = 1005): void {
    if (this.readyState === FakeSocket.CLOSED) return;
    this.readyState = FakeSocket.CLOSED;
    this.onclose?.({ code });
  }
}

/** Broadcast channels that reach every other channel of the same name on this bus. */
export function makeChannelBus(): new (name: string) => BroadcastChannel {
  const open = new Set<FakeChannel>();
  class FakeChannel {
    onmessage: ((event: MessageEvent) => void) | null = null;
    closed = false;
    constructor(readonly name: string) {
      open.add(this);
    }
    postMessage(data: unknown): void {
      if (this.closed) throw new Error("closed");
      const copy = JSON.parse(JSON.stringify(data)) as unknown;
      for (const other of open) {
        if (other === this || other.name !== this.name) continue;
        queueMicrotask(() => {
          if (!other.closed) other.onmessage?.({ data: copy } as MessageEvent);
        });
      }
    }
    close(): void {
      this.closed = true;
      open.delete(this);
    }
  }
  return FakeChannel as unknown as new (name: string) => BroadcastChannel;
}

interface LockRequest {
  callback: (lock: unknown) => unknown;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

function abortError(): Error {
  const error = new Error("aborted");
  error.name = "AbortError";
  return error;
}

/** Exclusive locks with a waiting queue, abort signals and steal, like the Web Locks API. */
export class FakeLocks {
  private readonly held = new Map<string, LockRequest>();
  private readonly queues = new Map<string, LockRequest[]>();

  request(
    name: string,
    options: { signal?: AbortSignal; steal?: boolean },
    callback: (lock: unknown) => unknown,
  ): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const request: LockRequest = { callback, resolve, reject };
      if (options.steal) {
        const holder = this.held.get(name);
        if (holder) {
          this.held.delete(name);
          holder.reject(abortError());
        }
        this.grant(name, request);
        return;
      }
      if (options.signal?.aborted) {
        reject(abortError());
        return;
      }
      options.signal?.addEventListener("abort", () => {
        const queue = this.queues.get(name) ?? [];
        const index = queue.indexOf(request);
        if (index >= 0) {
          queue.splice(index, 1);
          reject(abortError());
        }
      });
      if (this.held.has(name)) {
        const queue = this.queues.get(name) ?? [];
        queue.push(request);
        this.queues.set(name, queue);
      } else {
        this.grant(name, request);
      }
    });
  }

  holders(name: string): number {
    return this.held.has(name) ? 1 : 0;
  }

  private grant(name: string, request: LockRequest): void {
    this.held.set(name, request);
    Promise.resolve()
      .then(() => request.callback({ name }))
      .then(
        (value) => {
          this.done(name, request);
          request.resolve(value);
        },
        (error: unknown) => {
          this.done(name, request);
          request.reject(error);
        },
      );
  }

  private done(name: string, request: LockRequest): void {
    if (this.held.get(name) !== request) return;
    this.held.delete(name);
    const next = this.queues.get(name)?.shift();
    if (next) this.grant(name, next);
  }
}

export class FakeAccounts implements AccountSource {
  private view: AccountView;
  private readonly listeners = new Set<() => void>();

  constructor(view: Partial<AccountView> = {}) {
    this.view = { accessToken: "token-1", user: { id: "u1" }, company: "c1", ...view };
  }

  snapshot(): AccountView {
    return this.view;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  set(view: Partial<AccountView>): void {
    this.view = { ...this.view, ...view };
    for (const listener of [...this.listeners]) listener();
  }

  /** What the next `refresh` answers; a renewal replaces the access token. */
  renewal: "renewed" | "dead" | "fails" = "renewed";
  refreshes = 0;
  signOuts = 0;

  async refresh(): Promise<boolean> {
    this.refreshes += 1;
    if (this.renewal === "fails") throw new Error("no answer");
    if (this.renewal === "dead") return false;
    this.set({ accessToken: `token-${this.refreshes + 1}` });
    return true;
  }

  async signOutCurrent(): Promise<void> {
    this.signOuts += 1;
    this.set({ accessToken: null, user: null });
  }
}

export class MemoryStorage implements KeyValueStorage {
  readonly values = new Map<string, string>();
  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.values.set(key, value);
  }
  removeItem(key: string): void {
    this.values.delete(key);
  }
}

/** Lets pending promise callbacks run (fake timers do not advance microtasks by themselves). */
export async function flush(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}
