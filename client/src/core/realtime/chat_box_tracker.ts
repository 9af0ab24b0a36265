// Chats with their own sequence ("box"): each box keeps its number, holds updates that arrive
// ahead of a gap, and polls its own difference while the chat is on screen.
import { NetError } from "../api/errors";
import { batchOf, mergeInto, readBoxes, readMap, readUpdates, remainder, walk } from "./feed";
import type { DifferenceAnswer, KeyValueStorage, Update, UpdateBatch } from "./types";
import { emptyBatch, isRecord } from "./types";

type Timer = ReturnType<typeof setTimeout>;

interface Box {
  pts: number;
  guessed: boolean;
  held: UpdateBatch;
  gap: Timer | null;
  syncing: Promise<void> | null;
  syncStarted: number;
  next: Timer | null;
  /** Seconds between polls, as the server last suggested. */
  interval: number;
}

export interface ChatBoxTrackerOptions {
  get(path: string, query: Record<string, string | number>): Promise<unknown>;
  storage(): KeyValueStorage | null;
  emit(batch: UpdateBatch): void;
  reset(): void;
}

const GAP_WAIT_MS = 500;
const STALE_SYNC_MS = 30_000;
const RETRY_MS = 5_000;
const MAX_POLLED_CHATS = 10;

export class ChatBoxTracker {
  private readonly boxes = new Map<string, Box>();
  private readonly watched = new Map<string, number>();
  // Order in which chats first became watched; only the first ten with boxes are polled.
  private readonly watchOrder: string[] = [];
  private key: string | null = null;
  private generation = 0;

  constructor(private readonly options: ChatBoxTrackerOptions) {}

  pts(chatId: string): number | null {
    return this.boxes.get(chatId)?.pts ?? null;
  }

  rebind(key: string | null): void {
    this.generation += 1;
    for (const box of this.boxes.values()) cancel(box);
    this.boxes.clear();
    this.key = key;
    if (key === null) return;
    const stored = this.load();
    for (const [chat, pts] of Object.entries(stored)) this.boxes.set(chat, newBox(pts, false));
  }

  watch(chatId: string): () => void {
    const count = this.watched.get(chatId) ?? 0;
    this.watched.set(chatId, count + 1);
    if (count === 0) this.watchOrder.push(chatId);
    if (this.boxes.has(chatId)) this.schedule(chatId, 0);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      const left = (this.watched.get(chatId) ?? 1) - 1;
      if (left > 0) {
        this.watched.set(chatId, left);
        return;
      }
      this.watched.delete(chatId);
      const index = this.watchOrder.indexOf(chatId);
      if (index >= 0) this.watchOrder.splice(index, 1);
    };
  }

  /** Box instructions carried by updates of the common feed. */
  noteCommon(updates: readonly Update[]): void {
    for (const update of updates) {
      const payload = isRecord(update.payload) ? update.payload : {};
      if (update.kind === "chat_box_moved") {
        this.set(update.chatId, typeof payload.pts === "number" ? payload.pts : 0);
      } else if (update.kind === "chat_new" && typeof payload.boxPts === "number") {
        this.set(update.chatId, payload.boxPts);
      } else if (update.kind === "chat_deleted" && this.boxes.has(update.chatId)) {
        this.remove(update.chatId);
        this.store();
      }
    }
  }

  /** Brings the boxes in line with the server's full list of boxes. */
  reconcile(value: unknown, adopt: boolean): void {
    const boxes = readBoxes(value);
    if (!boxes || this.key === null) return;
    for (const [chat, pts] of Object.entries(boxes)) {
      const box = this.boxes.get(chat);
      if (adopt || !box) {
        if (box) cancel(box);
        this.boxes.set(chat, newBox(pts, false));
        this.schedule(chat, 0);
      } else if (box.pts < pts) {
        void this.catchUp(chat);
      }
    }
    for (const chat of [...this.boxes.keys()]) if (!(chat in boxes)) this.remove(chat);
    this.store();
  }

  /** A "chat_updates" frame: updates numbered in one chat's box. */
  onChatUpdates(frame: Record<string, unknown>): void {
    const chatId = typeof frame.chatId === "string" ? frame.chatId : null;
    if (chatId === null || this.key === null) return;
    const incoming = batchOf(frame);
    if (incoming.updates.length === 0) return;
    let box = this.boxes.get(chatId);
    if (!box) {
      const lowest = incoming.updates.reduce((a, b) => (b.pts < a.pts ? b : a));
      box = newBox(lowest.pts - lowest.ptsCount, true);
      this.boxes.set(chatId, box);
      this.store();
    }
    box.held = mergeInto(box.held, incoming);
    this.applyHeld(chatId);
  }

  /** Runs one box's catch-up; single flight per box. */
  catchUp(chatId: string): Promise<void> {
    const box = this.boxes.get(chatId);
    if (!box) return Promise.resolve();
    if (box.syncing && Date.now() - box.syncStarted < STALE_SYNC_MS) return box.syncing;
    if (box.next !== null) clearTimeout(box.next);
    box.next = null;
    const promise = this.runCatchUp(chatId, box, this.generation).finally(() => {
      if (box.syncing === promise) box.syncing = null;
    });
    box.syncing = promise;
    box.syncStarted = Date.now();
    return promise;
  }

  private async runCatchUp(chatId: string, box: Box, generation: number): Promise<void> {
    const current = () => generation === this.generation && this.boxes.get(chatId) === box;
    let timeout = 1;
    try {
      for (;;) {
        const limit = this.watched.has(chatId) ? 100 : 1000;
        const raw = await this.options.get("/updates/channel_difference", { chat_id: chatId, pts: box.pts, limit });
        if (!current()) return;
        const answer = (isRecord(raw) ? raw : {}) as DifferenceAnswer & Record<string, unknown>;
        timeout = typeof answer.timeout === "number" && answer.timeout > 0 ? answer.timeout : 1;
        const statePts = isRecord(answer.state) && typeof answer.state.pts === "number" ? answer.state.pts : null;
        if (answer.tooLong && statePts !== null) {
          box.pts = statePts;
          box.guessed = false;
          box.held = emptyBatch();
          clearGap(box);
          this.store();
          const chats = readMap(answer.chats);
          if (Object.keys(chats).length > 0) this.options.emit({ ...emptyBatch(), chats });
          this.options.reset();
          break;
        }
        const from = box.pts;
        // Only what lies above the number held: a live frame may have applied the rest already.
        const fresh = readUpdates(answer.updates).filter((update) => update.pts > from);
        if (fresh.length > 0) this.options.emit({ ...batchOf(answer), updates: fresh });
        if (statePts !== null && statePts > box.pts) box.pts = statePts;
        box.guessed = false;
        this.store();
        if (!answer.slice || box.pts <= from) break;
      }
    } catch (error) {
      if (!current()) return;
      if (error instanceof NetError && (error.status === 403 || error.status === 404)) {
        this.remove(chatId);
        this.store();
        return;
      }
      box.next = setTimeout(() => {
        box.next = null;
        void this.catchUp(chatId);
      }, RETRY_MS);
      return;
    }
    box.interval = timeout;
    this.applyHeld(chatId);
    this.schedule(chatId, timeout * 1_000);
  }

  private applyHeld(chatId: string): void {
    const box = this.boxes.get(chatId);
    if (!box) return;
    const { accepted, pts, rest } = walk(box.held.updates, box.pts);
    if (accepted.length > 0) {
      const batch = { ...box.held, updates: accepted };
      box.pts = pts;
      this.store();
      this.options.emit(batch);
    }
    box.held = remainder(box.held, rest);
    if (rest.length === 0) {
      clearGap(box);
    } else if (box.gap === null) {
      box.gap = setTimeout(() => {
        box.gap = null;
        if (this.boxes.get(chatId) === box && box.held.updates.length > 0) void this.catchUp(chatId);
      }, GAP_WAIT_MS);
    }
  }

  private set(chatId: string, pts: number): void {
    if (this.key === null) return;
    const box = this.boxes.get(chatId);
    if (!box) {
      this.boxes.set(chatId, newBox(pts, false));
      this.store();
      void this.catchUp(chatId);
      return;
    }
    if (box.guessed && pts < box.pts) {
      box.pts = pts;
      box.guessed = false;
      this.store();
      void this.catchUp(chatId);
      return;
    }
    box.guessed = false;
    this.store();
  }

  private remove(chatId: string): void {
    const box = this.boxes.get(chatId);
    if (!box) return;
    cancel(box);
    this.boxes.delete(chatId);
  }

  private schedule(chatId: string, delayMs: number): void {
    const box = this.boxes.get(chatId);
    if (!box) return;
    if (box.next !== null) clearTimeout(box.next);
    box.next = setTimeout(() => {
      box.next = null;
      if (this.boxes.get(chatId) !== box || !this.watched.has(chatId)) return;
      if (this.polled(chatId)) void this.catchUp(chatId);
      else this.schedule(chatId, box.interval * 1_000);
    }, delayMs);
  }

  /** Watched, and fewer than ten watched chats with boxes came before it. */
  private polled(chatId: string): boolean {
    let before = 0;
    for (const chat of this.watchOrder) {
      if (chat === chatId) return before < MAX_POLLED_CHATS;
      if (this.boxes.has(chat)) before += 1;
    }
    return false;
  }

  private load(): Record<string, number> {
    const storage = this.options.storage();
    if (!storage || this.key === null) return {};
    try {
      const raw = storage.getItem(this.key);
      return raw ? (readBoxes(JSON.parse(raw)) ?? {}) : {};
    } catch {
      return {};
    }
  }

  private store(): void {
    const storage = this.options.storage();
    if (!storage || this.key === null) return;
    const map: Record<string, number> = {};
    for (const [chat, box] of this.boxes) map[chat] = box.pts;
    try {
      storage.setItem(this.key, JSON.stringify(map));
    } catch {
      // Quota or private mode: the next page load starts from the server's state.
    }
  }
}

function newBox(pts: number, guessed: boolean): Box {
  return { pts, guessed, held: emptyBatch(), gap: null, syncing: null, syncStarted: 0, next: null, interval: 1 };
}

function clearGap(box: Box): void {
  if (box.gap !== null) clearTimeout(box.gap);
  box.gap = null;
}

function cancel(box: Box): void {
  clearGap(box);
  if (box.next !== null) clearTimeout(box.next);
  box.next = null;
}
