// The account's tickets in memory: merged from sync answers, create answers and the ticket page,
// mirrored into the device cache, and kept current by incremental sync from a cursor.
import { failureText } from "../../core/api";
import { drawingPerms } from "../../core/cabinet/rights";
import { CacheWriteScheduler, type CacheWriter } from "../../core/cache/write_scheduler";
import {
  AccountScope,
  ObservableStore,
  SyncLoop,
  accountEntryKey,
  doublingBackoff,
  type SyncRunResult,
} from "../../core/store";
import type { TicketsApi } from "./api";
import { mergeTickets, normalizeTickets, type LocalTicketState, type Ticket } from "./model";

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
  return drawingPerms(caps).includes("tickets.list");
}

function sameItems(a: readonly Ticket[], b: readonly Ticket[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export class TicketStore {
  readonly state = new ObservableStore<TicketStoreState>(emptyState());

  private started = false;
  private readonly scope = new AccountScope();
  private cursor: string | null = null;
  private cursorAt = 0;
  private readonly loop: SyncLoop;
  private readonly copy: CacheWriteScheduler;
  private readonly remoteListeners = new Set<() => void>();
  private readonly accountListeners = new Set<(key: string | null) => void>();
  private readonly syncConfirmListeners = new Set<(ids: string[]) => void>();
  private objectScope: string | null = null;

  constructor(private readonly deps: TicketStoreDeps) {
    this.loop = new SyncLoop({
      canRun: () => !!this.scope.account && canListTickets(deps.capabilities.get()),
      run: () => this.syncOnce(),
      onFailure: (error) => {
        this.state.setState({ error: failureText(error, SYNC_FAILED_MESSAGE) });
      },
      backoffMs: doublingBackoff,
      staleAfterMs: STALE_AFTER_MS,
    });
    const writer: CacheWriter = {
      write: async (entries) => {
        try {
          for (const [key, value] of entries) await deps.cache.write(key, value);
          return true;
        } catch {
          return false; // the store keeps working without a cache
        }
      },
    };
    this.copy = new CacheWriteScheduler(
      writer,
      SAVE_DELAY_MS,
      (key) => this.mirrorFor(key),
      () => deps.accounts.savedAccountKey(),
      false,
    );
  }

  /** The active account key as the store last saw it. */
  get account(): string | null {
    return this.scope.account;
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
      if (this.objectScope !== null && this.objectScope !== scope) this.cursor = null;
      this.objectScope = scope;
      this.requestSync(0);
    });
    deps.accounts.watch((key) => this.changeAccount(key));
    deps.onPageHide(() => void this.saveNow());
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
      window.addEventListener("focus", () => this.loop.requestIfStale());
    }
    if (typeof document !== "undefined") {
      document.addEventListener("visibilitychange", () => this.loop.requestIfStale());
      setInterval(() => {
        if (!this.loop.scheduled) this.loop.requestIfStale();
      }, STALE_AFTER_MS);
    }
    deps.realtime.start();
  }

  requestSync(delay = 0): void {
    if (!this.started) return;
    this.loop.request(delay);
  }

  retry(): void {
    this.ensureStarted();
    this.requestSync(0);
  }

  /** The run in flight, for callers that want to wait for it. */
  get syncing(): Promise<void> | null {
    return this.loop.syncing;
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

  private async syncOnce(): Promise<SyncRunResult> {
    const token = this.scope.token;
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
        if (!this.scope.isCurrent(token)) return "stale";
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
      if (confirmed.length) for (const listener of [...this.syncConfirmListeners]) listener(confirmed);
      return truncated ? "again" : "done";
    } catch (error) {
      if (!this.scope.isCurrent(token)) return "stale";
      throw error;
    }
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
    this.scope.switchTo(key);
    this.objectScope = null;
    this.cursor = null;
    this.cursorAt = 0;
    this.loop.reset();
    this.copy.cancel();
    this.state.setState(emptyState());

    for (const listener of [...this.accountListeners]) listener(key);
    if (!key) return;

    void this.scope.readEntry(
      (entryKey) => this.deps.cache.read(entryKey),
      TICKETS_CACHE_ENTRY,
      (entry) => {
        const mirror = entry as Partial<TicketMirror> | undefined;
        if (mirror && Array.isArray(mirror.list)) {
          this.cursor = typeof mirror.cursor === "string" ? mirror.cursor : null;
          this.cursorAt = typeof mirror.cursorAt === "number" ? mirror.cursorAt : 0;
          const cached = normalizeTickets(mirror.list);
          this.state.setState((s) => ({ list: mergeTickets(cached, s.list), ready: true }));
        }
        this.requestSync(0);
      },
    );
  }

  private scheduleSave(): void {
    this.copy.schedule();
  }

  /** Writes the mirror at once (page hidden or unloading). */
  async saveNow(): Promise<void> {
    await this.copy.flush();
  }

  /** What the device copy holds for `key`; nothing before the first data or for another account. */
  private mirrorFor(key: string): { entries: Array<[string, TicketMirror]> } | null {
    if (key !== this.scope.account) return null;
    const s = this.state.getState();
    if (!s.ready) return null;
    const mirror: TicketMirror = {
      list: s.list.filter((t) => !Object.prototype.hasOwnProperty.call(s.local, t.id)),
      cursor: this.cursor,
      cursorAt: this.cursorAt,
    };
    return { entries: [[accountEntryKey(key, TICKETS_CACHE_ENTRY), mirror]] };
  }
}
