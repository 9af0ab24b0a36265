// Tickets created on this device wait here until the API server has accepted them. The
// ticket's own id is the idempotency key, so a repeated send never makes a second ticket.
import { NetError, failureText } from "../../core/api";
import { doublingBackoff } from "../../core/store";
import type { TicketsApi } from "./api";
import { buildPreview, randomId, type CreatingUser, type OutboxItem, type Ticket, type TicketDraft } from "./model";
import type { TicketStore } from "./store";

export const OUTBOX_KEY_PREFIX = "orvex-tickets-outbox:";
export const CREATE_FAILED_MESSAGE = "Не удалось создать заявку.";
export const NOT_SENT_MESSAGE = "Не отправлено.";
export const RESUBMIT_REFUSED_MESSAGE = "Сначала проверьте результат отправки заявки.";

const MAX_SERVER_ERRORS = 3;

export interface TicketOutboxDeps {
  api: Pick<TicketsApi, "createWithId">;
  store: TicketStore;
  accounts: {
    savedAccountKey(): string | null;
    /** The signed-in user, for the creator of a new ticket. */
    user(): CreatingUser | null;
  };
  realtime: { onConnection(listener: (connected: boolean) => void): () => void };
  /** Local storage; null when the browser has none (the queue then lives in memory). */
  storage: Storage | null;
}

function statusOf(error: unknown): number {
  return error instanceof NetError ? error.status : 0;
}

function readItems(storage: Storage | null, key: string): OutboxItem[] {
  if (!storage) return [];
  try {
    const raw = storage.getItem(OUTBOX_KEY_PREFIX + key);
    const parsed: unknown = raw ? JSON.parse(raw) : [];
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (item): item is OutboxItem =>
        !!item && typeof item === "object" && typeof item.id === "string" && !!item.preview && !!item.payload,
    );
  } catch {
    return [];
  }
}

export class TicketOutbox {
  private items: OutboxItem[] = [];
  private key: string | null = null;
  private loaded = false;
  private wired = false;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly deps: TicketOutboxDeps) {}

  /** Registers for account changes and reconnects, starts the store and loads the queue. */
  wire(): void {
    if (this.wired) return;
    this.wired = true;
    const { store } = this.deps;
    store.onAccountChange((key) => this.load(key));
    store.onConfirmedBySync((ids) => this.dropConfirmed(ids));
    if (typeof window !== "undefined") window.addEventListener("online", () => this.flush());
    this.deps.realtime.onConnection((connected) => {
      if (connected) this.flush();
    });
    // Starting the store reports the active account, which loads the queue; a store that was
    // started earlier has already reported it, so load it here.
    store.ensureStarted();
    if (!this.loaded) this.load(store.account);
  }

  /** A copy of the queue, for the screens and tests. */
  snapshot(): OutboxItem[] {
    return this.items.map((item) => ({ ...item }));
  }

  createTicket(fields: TicketDraft, user: CreatingUser | null = this.deps.accounts.user()): string {
    const id = randomId();
    const preview = buildPreview(id, fields, user, new Date().toISOString());
    this.items.push({ id, payload: { ...fields }, preview, state: "queued", serverErrors: 0, waits: 0 });
    this.persist();
    this.deps.store.putLocal(preview, { state: "sending" });
    void this.send(id);
    return id;
  }

  retryTicket(id: string): void {
    const item = this.find(id);
    if (!item || item.state !== "failed") return;
    this.reset(item);
    this.persist();
    this.deps.store.setLocalState(id, { state: "sending" });
    void this.send(id);
  }

  /** The payload to correct, only after a refusal the user can fix (400 or 422). */
  editableDraft(id: string): TicketDraft | null {
    const item = this.find(id);
    if (!item || item.state !== "failed") return null;
    if (item.failureStatus !== 400 && item.failureStatus !== 422) return null;
    return { ...item.payload };
  }

  resubmitTicket(id: string, fields: TicketDraft): string {
    if (!this.editableDraft(id)) throw new Error(RESUBMIT_REFUSED_MESSAGE);
    const item = this.find(id)!;
    item.payload = { ...fields };
    item.preview = { ...item.preview, ...fields, updatedAt: new Date().toISOString() } as Ticket;
    this.reset(item);
    this.persist();
    this.deps.store.putLocal(item.preview, { state: "sending" });
    void this.send(id);
    return id;
  }

  discardTicket(id: string): void {
    this.items = this.items.filter((item) => item.id !== id);
    this.persist();
    this.deps.store.removeTickets([id]);
  }

  /** Sends every queued item; each one independently. */
  flush(): void {
    for (const item of this.items) if (item.state === "queued") void this.send(item.id);
  }

  private load(key: string | null): void {
    if (!this.loaded || key !== this.key) {
      this.loaded = true;
      this.key = key;
      if (this.retryTimer !== null) clearTimeout(this.retryTimer);
      this.retryTimer = null;
      // A send cut short by closing the page is repeated; the idempotency key makes that safe.
      this.items = key
        ? readItems(this.deps.storage, key).map((item) =>
            item.state === "sending" ? { ...item, state: "queued" as const } : item,
          )
        : [];
    }
    for (const item of this.items) {
      this.deps.store.putLocal(
        item.preview,
        item.state === "failed" ? { state: "failed", error: item.error || NOT_SENT_MESSAGE } : { state: "sending" },
      );
    }
    this.flush();
  }

  private async send(id: string): Promise<void> {
    const item = this.find(id);
    if (!item || item.state !== "queued") return;
    const { store } = this.deps;
    if (!store.isLocal(id)) {
      this.remove(id);
      return;
    }
    const key = this.key;
    item.state = "sending";
    this.persist();
    let answer: Ticket;
    try {
      answer = await this.deps.api.createWithId(id, item.payload);
    } catch (error) {
      if (this.key !== key) return;
      this.failed(id, error);
      return;
    }
    if (this.key !== key) return;
    this.remove(id);
    store.confirmLocal(answer, id);
  }

  private failed(id: string, error: unknown): void {
    const item = this.find(id);
    if (!item) return;
    // A sync brought the server's copy while this send was out: the ticket exists, so the
    // item is done rather than failed.
    if (!this.deps.store.isLocal(id)) {
      this.remove(id);
      return;
    }
    const status = statusOf(error);
    if (status === 0 || status === 408 || status === 429) {
      item.waits += 1;
      item.state = "queued";
      this.persist();
      this.scheduleRetry(doublingBackoff(item.waits));
      return;
    }
    if (status >= 500 && item.serverErrors + 1 < MAX_SERVER_ERRORS) {
      item.serverErrors += 1;
      item.state = "queued";
      this.persist();
      this.scheduleRetry(doublingBackoff(item.serverErrors));
      return;
    }
    if (status >= 500) item.serverErrors += 1;
    const message = failureText(error, CREATE_FAILED_MESSAGE);
    item.state = "failed";
    item.error = message;
    item.failureStatus = status;
    this.persist();
    this.deps.store.setLocalState(id, { state: "failed", error: message });
  }

  /** Items whose tickets a sync has brought from the server are finished. */
  private dropConfirmed(ids: string[]): void {
    const done = new Set(ids);
    const before = this.items.length;
    this.items = this.items.filter((item) => !done.has(item.id));
    if (this.items.length !== before) this.persist();
  }

  private scheduleRetry(delay: number): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.flush();
    }, delay);
  }

  private reset(item: OutboxItem): void {
    item.state = "queued";
    item.serverErrors = 0;
    item.waits = 0;
    delete item.error;
    delete item.failureStatus;
  }

  private find(id: string): OutboxItem | undefined {
    return this.items.find((item) => item.id === id);
  }

  private remove(id: string): void {
    this.items = this.items.filter((item) => item.id !== id);
    this.persist();
  }

  private persist(): void {
    const { storage } = this.deps;
    const key = this.key;
    if (!storage || !key || key !== this.deps.accounts.savedAccountKey()) return;
    try {
      if (this.items.length) storage.setItem(OUTBOX_KEY_PREFIX + key, JSON.stringify(this.items));
      else storage.removeItem(OUTBOX_KEY_PREFIX + key);
    } catch {
      // Without local storage the queue still works for this page.
    }
  }
}
