// Small fakes of the store's surroundings for the tests beside this module.
import { ObservableStore } from "../../core/store";
import type { Ticket } from "./model";
import type { RealtimeFrame, TicketCapabilities, TicketStoreDeps } from "./store";

export function ticket(id: string, updatedAt = "2026-03-01T10:00:00.000Z", extra: Partial<Ticket> = {}): Ticket {
  return {
    id,
    shortId: id.toUpperCase(),
    objectId: "o1",
    objectName: "ул. Ленина, 1",
    liftId: null,
    liftName: null,
    liftNumber: null,
    entrance: null,
    description: "Лифт стоит",
    ticketType: "stopped",
    status: "new",
    eventTime: null,
    resolutionTime: null,
    createdAt: "2026-03-01T09:00:00.000Z",
    updatedAt,
    creatorId: "u1",
    creatorName: "Диспетчер",
    assignedMechanicId: null,
    assignedMechanicName: null,
    photos: [],
    timeline: [],
    completionReportMediaUrls: [],
    source: "manual",
    ...extra,
  };
}

export class FakeRealtime {
  private frames = new Set<(frame: RealtimeFrame) => void>();
  private connection = new Set<(connected: boolean) => void>();
  private wake = new Set<() => void>();
  started = 0;
  start(): void {
    this.started += 1;
  }
  on(l: (frame: RealtimeFrame) => void): () => void {
    this.frames.add(l);
    return () => this.frames.delete(l);
  }
  onConnection(l: (connected: boolean) => void): () => void {
    this.connection.add(l);
    return () => this.connection.delete(l);
  }
  onWake(l: () => void): () => void {
    this.wake.add(l);
    return () => this.wake.delete(l);
  }
  emit(frame: RealtimeFrame): void {
    for (const l of this.frames) l(frame);
  }
  connect(connected = true): void {
    for (const l of this.connection) l(connected);
  }
}

export class FakeAccounts {
  key: string | null;
  saved: boolean;
  private watchers: Array<(key: string | null) => void> = [];
  constructor(key: string | null = "u1:c1", saved = true) {
    this.key = key;
    this.saved = saved;
  }
  accountKey = (): string | null => this.key;
  savedAccountKey = (): string | null => (this.saved ? this.key : null);
  user = () => ({ id: "u1", name: "Диспетчер" });
  watch = (l: (key: string | null) => void): void => {
    this.watchers.push(l);
    l(this.key);
  };
  switchTo(key: string | null): void {
    this.key = key;
    for (const l of this.watchers) l(key);
  }
}

export class MemoryCache {
  entries = new Map<string, unknown>();
  writes = 0;
  read = async (key: string): Promise<unknown> => structuredClone(this.entries.get(key));
  write = async (key: string, value: unknown): Promise<void> => {
    this.writes += 1;
    this.entries.set(key, structuredClone(value));
  };
}

export function capabilities(initial: Partial<TicketCapabilities> = {}) {
  return new ObservableStore<TicketCapabilities>({
    ready: true,
    perms: ["tickets.list"],
    objectIds: null,
    hint: null,
    ...initial,
  });
}

export interface Harness {
  deps: TicketStoreDeps;
  realtime: FakeRealtime;
  accounts: FakeAccounts;
  cache: MemoryCache;
  caps: ObservableStore<TicketCapabilities>;
  hide: () => void;
}

export function harness(
  api: TicketStoreDeps["api"],
  options: { caps?: Partial<TicketCapabilities>; accounts?: FakeAccounts; cache?: MemoryCache } = {},
): Harness {
  const realtime = new FakeRealtime();
  const accounts = options.accounts ?? new FakeAccounts();
  const cache = options.cache ?? new MemoryCache();
  const caps = capabilities(options.caps);
  const hideListeners: Array<() => void> = [];
  const deps: TicketStoreDeps = {
    api,
    capabilities: { get: () => caps.getState(), subscribe: (l) => caps.subscribe(l) },
    accounts,
    cache,
    realtime,
    onPageHide: (l) => hideListeners.push(l),
  };
  return { deps, realtime, accounts, cache, caps, hide: () => hideListeners.forEach((l) => l()) };
}
