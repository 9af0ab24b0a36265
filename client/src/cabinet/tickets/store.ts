// The account's tickets in memory: merged from sync answers, create answers and the ticket page,
// mirrored into the device cache, and kept current by incremental sync from a cursor.
import { failureText } from "../../core/api";
import { ObservableStore } from "../../core/store";
import type { TicketsApi } from "./api";
import { backoffMs, mergeTickets, normalizeTickets, type LocalTicketState, type Ticket } from "./model";

export interface TicketStoreState {
  list: Ticket[];
  /** Only tickets made on this device and not confirmed yet have an entry. */
  local: Readonly<Record<string, LocalTicketState>>;
  ready: boolean;
  error: string;
  syncedAt: Date | null;
}

/** What the store needs to know of the user's rights. */
export interface TicketCapabilities {
  ready: boolean;
  perms: readonly string[];
  objectIds: ReadonlyArray<string | number> | null;
  /** Remembered {modules, perms} of the account, used before `ready`. */
  hint: { modules: readonly string[]; perms: readonly string[] } | null;
}

export interface RealtimeFrame {
  event: string;
  payload?: { resource?: unknown } & Record<string, unknown>;
  [key: string]: unknown;
}

export interface TicketStoreDeps {
  api: Pick<TicketsApi, "sync">;
  capabilities: {
    get(): TicketCapabilities;
    subscribe(listener: () => void): () => void;
  };
  accounts: {
    /** The active account key, or null when signed out. */
    accountKey(): string | null;
    /** The account key when it is a saved session; caches write only under it. */
    savedAccountKey(): string | null;
    /** Runs at once and on every change of the account key (also prunes caches of removed accounts). */
    watch(onChange: (key: string | null) => void): void;
  };
  cache: {
    read(key: string): Promise<unknown>;
    write(key: string, value: unknown): Promise<void>;
  };
  realtime: {
    start(): void;
    on(listener: (frame: RealtimeFrame) => void): () => void;
    onConnection(listener: (connected: boolean) => void): () => void;
    onWake(listener: () => void): () => void;
  };
  onPageHide(listener: () => void): void;
}

/** What the device cache holds for one account. */
export interface TicketMirror {
  list: Ticket[];
  cursor: string | null;
  cursorAt: number;
}

export const TICKETS_CACHE_ENTRY = "tickets";
const FULL_SYNC_AFTER_MS = 86_400_000;
const MAX_PAGES = 20;
const SAVE_DELAY_MS = 3000;
const REMOTE_CHANGE_DELAY_MS = 300;
const STALE_AFTER_MS = 15_000;
export const SYNC_FAILED_MESSAGE = "Не удалось загрузить заявки.";

const emptyState = (): TicketStoreState => ({ list: [], local: {}, ready: false, error: "", syncedAt: null });

export function canListTickets(caps: TicketCapabilities): boolean {
  return caps.ready && caps.perms.includes("tickets.list");
}

/**
 * Whether the ticket views may show what the store holds. Before the first capability answer
 * (for example after a restart without network) the remembered hint decides, so the cached
 * tickets show at once; sync itself still waits for `ready`.
 */
export function mayShowTickets(caps: TicketCapabilities): boolean {
  if (caps.ready) return caps.perms.includes("tickets.list");
  return !!caps.hint && Array.isArray(caps.hint.perms) && caps.hint.perms.includes("tickets.list");
}

function sameItems(a: readonly Ticket[], b: readonly Ticket[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export class TicketStore {
  readonly state = new ObservableStore<TicketStoreState>(emptyState());

  private started = false;
  private accountKey: string | null = null;
  private cursor: string | null = null;
  private cursorAt = 0;
  private generation = 0;
  private failures = 0;
  private running = false;
  private runAgain = false;
  private syncTimer: ReturnType<typeof setTimeout> | null = null;
  private lastSyncStartedAt = 0;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private saveKey: string | null = null;
  private readonly remoteListeners = new Set<() => void>();
  private readonly accountListeners = new Set<(key: string | null) => void>();
  private readonly syncConfirmListeners = new Set<(ids: string[]) => void>();
  private currentRun: Promise<void> | null = null;
  private scope: string | null = null;

  constructor(private readonly deps: TicketStoreDeps) {}

  /** The active account key as the store last saw it. */
  get account(): string | null {
    return this.accountKey;
  }

  ensureStarted(): void {
    if (this.started) return;
    this.started = true;
    const { deps } = this;

    deps.capabilities.subscribe(() => {
      const caps = deps.capabilities.get();
      if (!canListTickets(caps)) return;
      // Incremental answers only carry changed tickets: when the object scope grows, tickets of
      // the new objects would never arrive, so the next run reads everything again.
      const scope = caps.objectIds ? caps.objectIds.map(String).sort().join("|") : "*";
      if (this.scope !== null && this.scope !== scope) this.cursor = null;
      this.scope = scope;
      this.requestSync(0);
    });
    deps.accounts.watch((key) => this.changeAccount(key));
    deps.onPageHide(() => this.saveNow());
    deps.realtime.on((frame) => {
      if (frame?.event !== "resource_changed" || frame.payload?.resource !== "tickets") return;
      this.requestSync(REMOTE_CHANGE_DELAY_MS);
      for (const listener of [...this.remoteListeners]) listener();
    });
    deps.realtime.onConnection((connected) => {
      if (connected) this.requestSync(0);
    });
    deps.realtime.onWake(() => this.requestSync(0));

    if (typeof window !== "undefined") {
      window.addEventListener("online", () => this.requestSync(0));
      window.addEventListener("focus", () => this.syncIfStale());
    }
    if (typeof document !== "undefined") {
      document.addEventListener("visibilitychange", () => this.syncIfStale());
      setInterval(() => {
        if (this.syncTimer === null) this.syncIfStale();
      }, STALE_AFTER_MS);
    }
    deps.realtime.start();
  }

  requestSync(delay = 0): void {
    if (!this.started) return;
    if (this.running) {
      this.runAgain = true;
      return;
    }
    if (this.syncTimer !== null) clearTimeout(this.syncTimer);
    this.syncTimer = setTimeout(() => void this.runSync(), delay);
  }

  retry(): void {
    this.ensureStarted();
    this.requestSync(0);
  }

  /** The run in flight, for callers that want to wait for it. */
  get syncing(): Promise<void> | null {
    return this.currentRun;
  }

  upsertFromServer(ticket: Ticket): void {
    const [incoming] = normalizeTickets([ticket]);
    this.state.setState((s) => ({
      list: incoming.status === "proposed" ? mergeTickets(s.list, [], [incoming.id]) : mergeTickets(s.list, [incoming]),
    }));
    this.scheduleSave();
  }

  removeTickets(ids: readonly string[]): void {
    this.state.setState((s) => {
      const local = { ...s.local };
      for (const id of ids) delete local[id];
      return { list: mergeTickets(s.list, [], ids), local };
    });
    this.scheduleSave();
  }

  putLocal(ticket: Ticket, state: LocalTicketState): void {
    this.state.setState((s) => {
      const i = s.list.findIndex((t) => t.id === ticket.id);
      const list = s.list.slice();
      if (i >= 0) list[i] = ticket;
      else list.push(ticket);
      return { list, local: { ...s.local, [ticket.id]: state } };
    });
  }

  setLocalState(id: string, state: LocalTicketState): void {
    if (!this.isLocal(id)) return;
    this.state.setState((s) => ({ local: { ...s.local, [id]: state } }));
  }

  confirmLocal(serverTicket: Ticket, localId: string): void {
    const [ticket] = normalizeTickets([serverTicket]);
    this.state.setState((s) => {
      const local = { ...s.local };
      delete local[localId];
      delete local[ticket.id];
      const hadLocal = Object.prototype.hasOwnProperty.call(s.local, localId);
      // The preview gives way even when the device clock ran ahead of the server's; a copy
      // that a sync already brought is merged by the usual rule, so a newer one stays.
      if (hadLocal && localId === ticket.id) {
        const list = s.list.slice();
        const i = list.findIndex((t) => t.id === localId);
        if (i >= 0) list[i] = ticket;
        else list.push(ticket);
        return { list, local };
      }
      const base = localId === ticket.id ? s.list : s.list.filter((t) => t.id !== localId);
      return { list: mergeTickets(base, [ticket]), local };
    });
    this.scheduleSave();
  }

  isLocal(id: string): boolean {
    return Object.prototype.hasOwnProperty.call(this.state.getState().local, id);
  }

  onRemoteChange(listener: () => void): () => void {
    this.remoteListeners.add(listener);
    return () => this.remoteListeners.delete(listener);
  }

  onAccountChange(listener: (key: string | null) => void): () => void {
    this.accountListeners.add(listener);
    return () => this.accountListeners.delete(listener);
  }

  /** Called with the ids of local tickets that a sync answer brought from the server. */
  onConfirmedBySync(listener: (ids: string[]) => void): () => void {
    this.syncConfirmListeners.add(listener);
    return () => this.syncConfirmListeners.delete(listener);
  }

  private syncIfStale(): void {
    if (typeof document !== "undefined" && document.visibilityState === "hidden") return;
    if (Date.now() - this.lastSyncStartedAt >= STALE_AFTER_MS) this.requestSync(0);
  }

  private runSync(): Promise<void> {
    const run = this.syncOnce();
    this.currentRun = run;
    void run.finally(() => {
      if (this.currentRun === run) this.currentRun = null;
    });
    return run;
  }

  private async syncOnce(): Promise<void> {
    if (this.syncTimer !== null) clearTimeout(this.syncTimer);
    this.syncTimer = null;
    if (this.running || !this.accountKey) return;
    if (!canListTickets(this.deps.capabilities.get())) return;

    this.running = true;
    this.lastSyncStartedAt = Date.now();
    const generation = this.generation;
    try {
      const usable = this.cursor !== null && Date.now() - this.cursorAt < FULL_SYNC_AFTER_MS;
      const full = !usable;
      let cursor = usable ? this.cursor : null;
      let sinceId: string | null = null;
      const tickets: Ticket[] = [];
      const deletedIds: string[] = [];
      let truncated = false;
      for (let call = 0; call < MAX_PAGES; call++) {
        const page = await this.deps.api.sync(cursor, sinceId);
        if (generation !== this.generation) return;
        for (const t of page.tickets) tickets.push(t);
        for (const id of page.deletedIds) deletedIds.push(id);
        cursor = page.serverTime ?? cursor;
        sinceId = page.nextSinceId;
        truncated = page.truncated;
        if (!truncated) break;
      }
      this.cursor = cursor;
      this.cursorAt = Date.now();
      const confirmed = this.applySync(full, tickets, deletedIds);
      if (truncated) this.runAgain = true;
      this.failures = 0;
      if (confirmed.length) for (const listener of [...this.syncConfirmListeners]) listener(confirmed);
    } catch (error) {
      if (generation !== this.generation) return;
      this.failures += 1;
      const message = failureText(error, SYNC_FAILED_MESSAGE);
      this.state.setState({ error: message });
      this.runAgain = false;
      this.running = false;
      this.schedule(backoffMs(this.failures));
    } finally {
      this.running = false;
      if (this.runAgain) {
        this.runAgain = false;
        this.schedule(0);
      }
    }
  }

  // A follow-up that ignores `running`: the caller has just cleared it.
  private schedule(delay: number): void {
    if (this.syncTimer !== null) clearTimeout(this.syncTimer);
    this.syncTimer = setTimeout(() => void this.runSync(), delay);
  }

  /** Applies one sync result in one store update; returns the local ids the server now has. */
  private applySync(full: boolean, received: Ticket[], deletedIds: string[]): string[] {
    const confirmed: string[] = [];
    this.state.setState((s) => {
      let local = s.local;
      for (const t of received) {
        if (Object.prototype.hasOwnProperty.call(local, t.id)) {
          if (local === s.local) local = { ...s.local };
          delete (local as Record<string, LocalTicketState>)[t.id];
          confirmed.push(t.id);
        }
      }
      let list: Ticket[];
      if (full) {
        const kept = s.list.filter((t) => Object.prototype.hasOwnProperty.call(local, t.id));
        list = mergeTickets(kept, received);
        // Keep the old identity when a full sync brought nothing new.
        if (sameItems(list, s.list)) list = s.list;
      } else {
        const dropped = new Set(confirmed);
        const base = dropped.size ? s.list.filter((t) => !dropped.has(t.id)) : s.list;
        list = mergeTickets(base, received, deletedIds);
      }
      return { list, local, ready: true, error: "", syncedAt: new Date() };
    });
    this.scheduleSave();
    return confirmed;
  }

  private changeAccount(key: string | null): void {
    this.generation += 1;
    const generation = this.generation;
    this.accountKey = key;
    this.scope = null;
    this.cursor = null;
    this.cursorAt = 0;
    this.failures = 0;
    if (this.syncTimer !== null) clearTimeout(this.syncTimer);
    this.syncTimer = null;
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = null;
    this.saveKey = null;
    this.state.setState(emptyState());

    for (const listener of [...this.accountListeners]) listener(key);
    if (!key) return;

    void this.deps.cache
      .read(`${key}|${TICKETS_CACHE_ENTRY}`)
      .catch(() => undefined)
      .then((entry) => {
        if (generation !== this.generation) return;
        const mirror = entry as Partial<TicketMirror> | undefined;
        if (mirror && Array.isArray(mirror.list)) {
          this.cursor = typeof mirror.cursor === "string" ? mirror.cursor : null;
          this.cursorAt = typeof mirror.cursorAt === "number" ? mirror.cursorAt : 0;
          const cached = normalizeTickets(mirror.list);
          this.state.setState((s) => ({ list: mergeTickets(cached, s.list), ready: true }));
        }
        this.requestSync(0);
      });
  }

  private scheduleSave(): void {
    const key = this.deps.accounts.savedAccountKey();
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = null;
    this.saveKey = key;
    if (!key) return;
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      void this.write(key);
    }, SAVE_DELAY_MS);
  }

  /** Writes the mirror at once (page hidden or unloading). */
  saveNow(): Promise<void> {
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = null;
    const key = this.saveKey ?? this.deps.accounts.savedAccountKey();
    return key ? this.write(key) : Promise.resolve();
  }

  private async write(key: string): Promise<void> {
    if (key !== this.deps.accounts.savedAccountKey() || key !== this.accountKey) return;
    const s = this.state.getState();
    if (!s.ready) return;
    const mirror: TicketMirror = {
      list: s.list.filter((t) => !Object.prototype.hasOwnProperty.call(s.local, t.id)),
      cursor: this.cursor,
      cursorAt: this.cursorAt,
    };
    try {
      await this.deps.cache.write(`${key}|${TICKETS_CACHE_ENTRY}`, mirror);
    } catch {
      // The store keeps working without a cache.
    }
  }
}
