// The ordered chat updates feed: applies updates strictly in sequence, holds those that arrive
// ahead of a gap for 500 ms, then closes the gap with the difference since the number held.
import { NetError } from "../api/errors";
import { ObservableStore } from "../store";
import { ChatBoxTracker } from "./chat_box_tracker";
import { batchOf, mergeInto, readNumber, readUpdates, remainder, walk } from "./feed";
import type { AccountSource, DifferenceAnswer, Frame, KeyValueStorage, StateAnswer, UpdateBatch } from "./types";
import { accountKeyOf, emptyBatch, isRecord } from "./types";

/** What the engine needs of the connection. */
export interface FrameSource {
  start(): void;
  on(listener: (frame: Frame) => void): () => void;
  onConnection(listener: (connected: boolean) => void): () => void;
  onWake(listener: () => void): () => void;
  setPollCursor(cursor: () => number | null): void;
}

export interface UpdatesEngineOptions {
  connection: FrameSource;
  accounts: AccountSource;
  get(path: string, query?: Record<string, string | number>): Promise<unknown>;
  /** The chat storage; localStorage unless the app lock keeps it. */
  storage?: () => KeyValueStorage | null;
  /** Starts the chat device cache before the first catch-up. */
  startChatCache?: () => void;
}

export interface SupportState {
  supported: boolean | null;
}

const PTS_PREFIX = "orvex.chat.pts.";
const BOXES_PREFIX = "orvex.chat.boxes.";
const GAP_WAIT_MS = 500;
/** A gap the difference could not fill is asked again after 1 s, doubling up to 30 s. */
const GAP_RETRY_FIRST_MS = 1_000;
const GAP_RETRY_MAX_MS = 30_000;
const STALE_SYNC_MS = 30_000;
const RETRY_MS = 5_000;
const TOTAL_LIMIT = 100_000;
// An empty hold buffer; buffers are replaced, never changed, so one serves every engine.
const NOTHING_HELD: UpdateBatch = Object.freeze(emptyBatch());

function defaultStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export class UpdatesEngine {
  /** null until the first answer of the feed; false after a 404. */
  readonly support = new ObservableStore<SupportState>({ supported: null });

  private readonly options: UpdatesEngineOptions;
  private readonly boxes: ChatBoxTracker;
  // Replaced, never changed in place, so an emit walks the listeners of its moment without
  // copying them.
  private updateListeners: ReadonlyArray<(batch: UpdateBatch) => void> = [];
  private resetListeners: ReadonlyArray<() => void> = [];
  private started = false;
  private accountKey: string | null = null;
  private generation = 0;
  private storageKey: string | null = null;
  private pts: number | null = null;
  private pending: UpdateBatch = emptyBatch();
  private gapTimer: ReturnType<typeof setTimeout> | null = null;
  /** The wait before the next try at a gap the last difference did not close; 0 for a fresh gap. */
  private gapRetryMs = 0;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private syncing: Promise<void> | null = null;
  private syncStarted = 0;
  // The number waiting to be stored: written once when the current run of work ends, not
  // once per update.
  private unstored: { key: string; value: number; reset: boolean } | null = null;

  constructor(options: UpdatesEngineOptions) {
    this.options = options;
    this.boxes = new ChatBoxTracker({
      get: (path, query) => options.get(path, query),
      storage: () => this.storage(),
      emit: (batch) => this.emit(batch),
      reset: () => this.emitReset(),
    });
  }

  get supported(): boolean | null {
    return this.support.getState().supported;
  }

  /** The common number held, or null before the first answer. */
  get commonPts(): number | null {
    return this.pts;
  }

  start(): void {
    if (this.started) return;
    this.started = true;
    this.options.startChatCache?.();
    this.options.accounts.subscribe(() => this.followAccount());
    this.followAccount();
    const connection = this.options.connection;
    connection.on((frame) => this.onFrame(frame));
    connection.onConnection((connected) => {
      if (connected) void this.sync();
    });
    connection.onWake(() => void this.sync());
    connection.setPollCursor(() => this.pts);
    connection.start();
  }

  onUpdates(listener: (batch: UpdateBatch) => void): () => void {
    if (!this.updateListeners.includes(listener)) this.updateListeners = [...this.updateListeners, listener];
    return () => {
      this.updateListeners = this.updateListeners.filter((l) => l !== listener);
    };
  }

  onReset(listener: () => void): () => void {
    if (!this.resetListeners.includes(listener)) this.resetListeners = [...this.resetListeners, listener];
    return () => {
      this.resetListeners = this.resetListeners.filter((l) => l !== listener);
    };
  }

  watchChat(chatId: string): () => void {
    return this.boxes.watch(chatId);
  }

  chatBoxPts(chatId: string): number | null {
    return this.boxes.pts(chatId);
  }

  /** The common catch-up; one at a time unless the one in flight is 30 s old. */
  sync(): Promise<void> {
    if (this.storageKey === null) return Promise.resolve();
    if (this.syncing && Date.now() - this.syncStarted < STALE_SYNC_MS) return this.syncing;
    const promise = this.runSync(this.generation).finally(() => {
      if (this.syncing === promise) this.syncing = null;
    });
    this.syncing = promise;
    this.syncStarted = Date.now();
    return promise;
  }

  private followAccount(): void {
    const view = this.options.accounts.snapshot();
    const key = view.accessToken ? accountKeyOf(view) : "";
    if (key === this.accountKey) return;
    this.accountKey = key;
    this.bind(key);
  }

  private bind(accountKey: string): void {
    this.storePts();
    this.generation += 1;
    this.storageKey = accountKey ? PTS_PREFIX + accountKey : null;
    this.pts = this.storageKey ? readNumber(this.storage(), this.storageKey) : null;
    this.pending = emptyBatch();
    this.clearGap();
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    this.syncing = null;
    this.boxes.rebind(accountKey ? BOXES_PREFIX + accountKey : null);
    if (accountKey) void this.sync();
  }

  private async runSync(generation: number): Promise<void> {
    const { get } = this.options;
    try {
      if (this.pts === null) {
        const state = (await get("/updates/state")) as StateAnswer;
        if (generation !== this.generation) return;
        if (!isRecord(state) || typeof state.pts !== "number") throw new Error("bad state answer");
        this.setPts(state.pts, true);
        this.boxes.reconcile(state.boxes, true);
        this.setSupported(true);
        return;
      }
      let lastBoxes: unknown = undefined;
      const startPts = this.pts;
      for (;;) {
        const from = this.pts ?? 0;
        const raw = await get("/updates/difference", { pts: from, pts_total_limit: TOTAL_LIMIT });
        if (generation !== this.generation) return;
        this.setSupported(true);
        const answer = (isRecord(raw) ? raw : {}) as DifferenceAnswer & Record<string, unknown>;
        const statePts = isRecord(answer.state) && typeof answer.state.pts === "number" ? answer.state.pts : null;
        if (answer.tooLong && statePts !== null) {
          // The gap is too large to replay: jump, and let every consumer reload from scratch.
          this.setPts(statePts, true);
          this.pending = emptyBatch();
          this.clearGap();
          this.emitReset();
          this.boxes.reconcile(answer.boxes, true);
          return;
        }
        // A live frame may have applied part of this answer while it was on its way.
        const held = this.pts ?? from;
        const fresh = readUpdates(answer.updates).filter((update) => update.pts > held);
        if (fresh.length > 0) {
          this.emit({ ...batchOf(answer), updates: fresh });
          this.boxes.noteCommon(fresh);
        }
        if (statePts !== null) this.setPts(statePts, false);
        if (answer.boxes !== undefined) lastBoxes = answer.boxes;
        if (!answer.slice || (this.pts ?? 0) <= from) break;
      }
      // A difference that moved nothing cannot close the gap by being asked again at once.
      if ((this.pts ?? 0) > startPts) this.gapRetryMs = 0;
      else if (this.pending.updates.length > 0)
        this.gapRetryMs = this.gapRetryMs === 0 ? GAP_RETRY_FIRST_MS : Math.min(GAP_RETRY_MAX_MS, this.gapRetryMs * 2);
      this.applyPending();
      if (lastBoxes !== undefined) this.boxes.reconcile(lastBoxes, false);
    } catch (error) {
      if (generation !== this.generation) return;
      if (error instanceof NetError && error.status === 404) {
        this.setSupported(false);
        return;
      }
      if (this.retryTimer === null) {
        this.retryTimer = setTimeout(() => {
          this.retryTimer = null;
          void this.sync();
        }, RETRY_MS);
      }
    }
  }

  private onFrame(frame: Frame): void {
    switch (frame.event) {
      case "updates": {
        if (this.pts === null) return;
        if (frame.boxes !== undefined) this.boxes.reconcile(frame.boxes, false);
        // A new frame may carry what was missing: the gap gets the short hold again.
        if (this.gapRetryMs !== 0) {
          this.gapRetryMs = 0;
          this.clearGap();
        }
        const batch = batchOf(frame);
        this.pending = this.pending === NOTHING_HELD ? batch : mergeInto(this.pending, batch);
        this.applyPending();
        break;
      }
      case "updates_check":
        void this.sync();
        break;
      case "chat_updates":
        this.boxes.onChatUpdates(frame);
        break;
    }
  }

  private applyPending(): void {
    if (this.pts === null) return;
    // The usual live frame: its updates follow the held number one after another, so the
    // whole buffer is one batch and nothing waits.
    const held = this.pending;
    let next = this.pts;
    for (const update of held.updates) {
      if (update.pts <= next || update.pts - update.ptsCount !== next) {
        next = -1;
        break;
      }
      next = update.pts;
    }
    if (next > this.pts) {
      this.pending = NOTHING_HELD;
      this.gapRetryMs = 0;
      this.setPts(next, false);
      this.emit(held);
      this.boxes.noteCommon(held.updates);
      this.clearGap();
      return;
    }
    this.applyHeld();
  }

  private applyHeld(): void {
    if (this.pts === null) return;
    const { accepted, pts, rest } = walk(this.pending.updates, this.pts);
    const held = this.pending;
    this.pending = rest.length === 0 ? NOTHING_HELD : remainder(held, rest);
    if (accepted.length > 0) {
      this.gapRetryMs = 0;
      this.setPts(pts, false);
      this.emit({ ...held, updates: accepted });
      this.boxes.noteCommon(accepted);
    }
    if (rest.length === 0) {
      this.clearGap();
    } else if (this.gapTimer === null) {
      this.gapTimer = setTimeout(() => {
        this.gapTimer = null;
        if (this.pending.updates.length > 0) void this.sync();
      }, this.gapRetryMs || GAP_WAIT_MS);
    }
  }

  /**
   * Holds a new common number. The number only grows, so a late or overlapping answer can
   * never replay what was applied; only an explicit reset may lower it.
   */
  private setPts(value: number, reset: boolean): void {
    if (!reset && this.pts !== null && value <= this.pts) return;
    this.pts = value;
    if (this.storageKey === null) return;
    const waiting = this.unstored;
    if (waiting && waiting.key === this.storageKey) {
      waiting.value = value;
      waiting.reset ||= reset;
      return;
    }
    if (waiting) this.storePts();
    this.unstored = { key: this.storageKey, value, reset };
    queueMicrotask(() => this.storePts());
  }

  private storePts(): void {
    const unstored = this.unstored;
    this.unstored = null;
    if (!unstored) return;
    const { key, value, reset } = unstored;
    const storage = this.storage();
    if (!storage) return;
    try {
      // Other tabs of the account share the stored number; a tab that is behind never lowers it.
      if (!reset && (readNumber(storage, key) ?? -1) >= value) return;
      storage.setItem(key, String(value));
    } catch {
      // Quota or private mode: the next page load starts from the server's state.
    }
  }

  private emit(batch: UpdateBatch): void {
    for (const listener of this.updateListeners) {
      try {
        listener(batch);
      } catch (error) {
        console.error("chat updates listener error", error);
      }
    }
  }

  private emitReset(): void {
    for (const listener of this.resetListeners) {
      try {
        listener();
      } catch (error) {
        console.error("chat updates listener error", error);
      }
    }
  }

  private setSupported(value: boolean): void {
    if (this.support.getState().supported !== value) this.support.setState({ supported: value });
  }

  private clearGap(): void {
    if (this.gapTimer !== null) clearTimeout(this.gapTimer);
    this.gapTimer = null;
  }

  private storage(): KeyValueStorage | null {
    return this.options.storage ? this.options.storage() : defaultStorage();
  }
}
