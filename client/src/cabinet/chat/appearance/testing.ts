// A fake surroundings for the appearance store: a server that merges patches (and fails on
// demand), a memory storage, and the realtime and feed listeners that a test fires itself.
import { ApiError, NetError } from "../../../core/api";
import { mergeDocument, type AppearanceDocument, type AppearancePatch } from "./merge";
import type { AppearanceDeps, KeyValue } from "./store";

export class MemoryStorage implements KeyValue {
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

export interface FakeAppearance {
  deps: AppearanceDeps;
  storage: MemoryStorage;
  /** The server's document. */
  server: { doc: AppearanceDocument };
  patches: AppearancePatch[];
  gets: number;
  /** Statuses the next PATCH requests fail with, in order (0: no answer). */
  failures: number[];
  /** While set, PATCH answers wait for `release()`. */
  hold: boolean;
  release(): void;
  supported: boolean | null;
  user: string | null;
  started: number;
  frame(event: string): void;
  batch(kinds: string[]): void;
  connect(connected: boolean): void;
  online(): void;
}

export function fakeAppearance(
  initial: { doc?: AppearanceDocument; storage?: MemoryStorage; user?: string | null } = {},
) {
  const frames = new Set<(frame: { event?: unknown }) => void>();
  const connections = new Set<(connected: boolean) => void>();
  const batches = new Set<(batch: { updates: { kind: string }[] }) => void>();
  const onlines = new Set<() => void>();
  const waiting: (() => void)[] = [];
  const fake: FakeAppearance = {
    storage: initial.storage ?? new MemoryStorage(),
    server: { doc: initial.doc ?? {} },
    patches: [],
    gets: 0,
    failures: [],
    hold: false,
    release: () => {
      for (const go of waiting.splice(0)) go();
    },
    supported: true,
    user: initial.user === undefined ? "7" : initial.user,
    started: 0,
    frame: (event) => frames.forEach((l) => l({ event })),
    batch: (kinds) => batches.forEach((l) => l({ updates: kinds.map((kind) => ({ kind })) })),
    connect: (connected) => connections.forEach((l) => l(connected)),
    online: () => onlines.forEach((l) => l()),
    deps: undefined as unknown as AppearanceDeps,
  };
  const answer = async (patch: AppearancePatch): Promise<AppearanceDocument> => {
    fake.patches.push(patch);
    if (fake.hold) await new Promise<void>((resolve) => waiting.push(resolve));
    const status = fake.failures.shift();
    if (status === 0) throw new NetError(0, "нет связи");
    if (status !== undefined)
      throw new ApiError(status, `Ошибка запроса (${status})`, undefined, undefined, { fromAnswer: false });
    fake.server.doc = mergeDocument(fake.server.doc, patch);
    return fake.server.doc;
  };
  fake.deps = {
    api: {
      get: async () => {
        fake.gets += 1;
        return fake.server.doc;
      },
      patch: answer,
    },
    storage: fake.storage,
    userId: () => fake.user,
    realtime: {
      start: () => {
        fake.started += 1;
      },
      on: (l) => {
        frames.add(l);
        return () => frames.delete(l);
      },
      onConnection: (l) => {
        connections.add(l);
        return () => connections.delete(l);
      },
    },
    updates: {
      onUpdates: (l) => {
        batches.add(l);
        return () => batches.delete(l);
      },
      supported: () => fake.supported,
    },
    onOnline: (l) => {
      onlines.add(l);
      return () => onlines.delete(l);
    },
  };
  return fake;
}
