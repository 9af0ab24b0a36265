import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NetError } from "../api/errors";
import { FakeAccounts, MemoryStorage, flush } from "./test_fakes";
import type { Frame, Update, UpdateBatch } from "./types";
import { UpdatesEngine } from "./updates_engine";
import type { FrameSource } from "./updates_engine";

class FakeConnection implements FrameSource {
  frameListeners: Array<(frame: Frame) => void> = [];
  connectionListeners: Array<(connected: boolean) => void> = [];
  wakeListeners: Array<() => void> = [];
  cursor: () => number | null = () => null;
  started = 0;
  start() {
    this.started += 1;
  }
  on(listener: (frame: Frame) => void) {
    this.frameListeners.push(listener);
    return () => {};
  }
  onConnection(listener: (connected: boolean) => void) {
    this.connectionListeners.push(listener);
    return () => {};
  }
  onWake(listener: () => void) {
    this.wakeListeners.push(listener);
    return () => {};
  }
  setPollCursor(cursor: () => number | null) {
    this.cursor = cursor;
  }
  frame(frame: Frame) {
    for (const listener of this.frameListeners) listener(frame);
  }
}

interface Request {
  path: string;
  query?: Record<string, string | number>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

function u(pts: number, extra: Partial<Update> = {}): Update {
  return { kind: "message_new", chatId: "c1", messageId: `m${pts}`, pts, ptsCount: 1, ...extra };
}

function setup(stored: Record<string, string> = {}) {
  const storage = new MemoryStorage();
  for (const [key, value] of Object.entries(stored)) storage.setItem(key, value);
  const accounts = new FakeAccounts();
  const connection = new FakeConnection();
  const requests: Request[] = [];
  const engine = new UpdatesEngine({
    connection,
    accounts,
    storage: () => storage,
    get: (path, query) => new Promise((resolve, reject) => requests.push({ path, query, resolve, reject })),
  });
  const batches: UpdateBatch[] = [];
  let resets = 0;
  engine.onUpdates((batch) => batches.push(batch));
  engine.onReset(() => (resets += 1));
  const pts = () => batches.flatMap((b) => b.updates.map((x) => x.pts));
  const next = (path: string): Request => {
    const request = requests.shift();
    if (!request) throw new Error(`expected a request to ${path}`);
    expect(request.path).toBe(path);
    return request;
  };
  return { engine, storage, accounts, connection, requests, batches, pts, next, resets: () => resets };
}

const KEY = "orvex.chat.pts.u1:c1";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("UpdatesEngine catch-up", () => {
  it("asks the state on a first start, replays nothing and stores the number", async () => {
    const t = setup();
    t.engine.start();
    expect(t.connection.started).toBe(1);
    t.next("/updates/state").resolve({ pts: 42, boxes: {} });
    await flush();
    expect(t.storage.getItem(KEY)).toBe("42");
    expect(t.batches).toEqual([]);
    expect(t.engine.supported).toBe(true);
    expect(t.connection.cursor()).toBe(42);
  });

  it("replays the difference from the stored number in slices, one batch per slice", async () => {
    const t = setup({ [KEY]: "10" });
    t.engine.start();
    let request = t.next("/updates/difference");
    expect(request.query).toEqual({ pts: 10, pts_total_limit: 100000 });
    request.resolve({ updates: [u(11), u(12)], messages: { m11: {} }, state: { pts: 12 }, slice: true });
    await flush();
    request = t.next("/updates/difference");
    expect(request.query?.pts).toBe(12);
    request.resolve({ updates: [u(13)], state: { pts: 13 } });
    await flush();
    expect(t.batches.map((b) => b.updates.map((x) => x.pts))).toEqual([[11, 12], [13]]);
    expect(t.batches[0].messages).toEqual({ m11: {} });
    expect(t.storage.getItem(KEY)).toBe("13");
    expect(t.requests).toHaveLength(0);
  });

  it("jumps and resets every consumer on tooLong", async () => {
    const t = setup({ [KEY]: "10" });
    t.engine.start();
    t.next("/updates/difference").resolve({ tooLong: true, state: { pts: 500000 } });
    await flush();
    expect(t.resets()).toBe(1);
    expect(t.storage.getItem(KEY)).toBe("500000");
    expect(t.batches).toEqual([]);
  });

  it.each([
    ["404 marks the feed unsupported", new NetError(404, "нет"), false, 0],
    ["another failure retries after 5 s", new NetError(502, "нет"), null, 1],
  ])("%s", async (_label, error, supported, retries) => {
    const t = setup({ [KEY]: "10" });
    t.engine.start();
    t.next("/updates/difference").reject(error);
    await flush();
    expect(t.engine.supported).toBe(supported);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(t.requests).toHaveLength(retries);
  });

  it("drops an answer that comes back after an account change", async () => {
    const t = setup({ [KEY]: "10", "orvex.chat.pts.u1:c2": "3" });
    t.engine.start();
    const stale = t.next("/updates/difference");
    t.accounts.set({ company: "c2" });
    const fresh = t.next("/updates/difference");
    expect(fresh.query?.pts).toBe(3);
    stale.resolve({ updates: [u(11)], state: { pts: 11 } });
    await flush();
    expect(t.batches).toEqual([]);
    expect(t.storage.getItem(KEY)).toBe("10");
  });
});

describe("UpdatesEngine live frames", () => {
  async function ready(at = 10) {
    const t = setup({ [KEY]: String(at) });
    t.engine.start();
    t.next("/updates/difference").resolve({ updates: [], state: { pts: at } });
    await flush();
    return t;
  }

  function frame(updates: Update[], extra: Record<string, unknown> = {}): Frame {
    return { event: "updates", updates, messages: {}, chats: {}, drafts: {}, state: { pts: 0 }, ...extra };
  }

  it("applies out-of-order updates in order once the gap closes", async () => {
    const t = await ready();
    t.connection.frame(frame([u(12)]));
    expect(t.batches).toEqual([]);
    t.connection.frame(frame([u(11)]));
    expect(t.batches.map((b) => b.updates.map((x) => x.pts))).toEqual([[11, 12]]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.requests).toHaveLength(0);
  });

  it("asks the difference from the last applied number when a gap stays open 500 ms", async () => {
    const t = await ready();
    t.connection.frame(frame([u(11)]));
    t.connection.frame(frame([u(13)]));
    await vi.advanceTimersByTimeAsync(499);
    expect(t.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const request = t.next("/updates/difference");
    expect(request.query?.pts).toBe(11);
    request.resolve({ updates: [u(12), u(13)], state: { pts: 13 } });
    await flush();
    expect(t.pts()).toEqual([11, 12, 13]);
    expect(t.storage.getItem(KEY)).toBe("13");
  });

  it("backs off a gap the difference cannot fill, and a new frame brings the short hold back", async () => {
    const t = await ready();
    t.connection.frame(frame([u(11)]));
    t.connection.frame(frame([u(13)]));
    const askedAfter: number[] = [];
    let last = Date.now();
    // The server never has 12: every difference answers no progress.
    for (let i = 0; i < 7; i += 1) {
      while (t.requests.length === 0) await vi.advanceTimersByTimeAsync(100);
      askedAfter.push(Date.now() - last);
      t.next("/updates/difference").resolve({ updates: [], state: { pts: 11 } });
      await flush();
      last = Date.now();
    }
    expect(askedAfter).toEqual([500, 1_000, 2_000, 4_000, 8_000, 16_000, 30_000]);
    // A new frame: the next try comes after the short hold again.
    t.connection.frame(frame([u(14)]));
    await vi.advanceTimersByTimeAsync(500);
    const request = t.next("/updates/difference");
    request.resolve({ updates: [u(12)], state: { pts: 12 } });
    await flush();
    expect(t.pts()).toEqual([11, 12, 13, 14]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.requests).toHaveLength(0);
  });

  it("takes a multi-number update only when it directly follows the held number", async () => {
    const t = await ready();
    t.connection.frame(frame([u(14, { ptsCount: 3 })]));
    expect(t.pts()).toEqual([]);
    t.connection.frame(frame([u(13, { ptsCount: 3 })]));
    expect(t.pts()).toEqual([13]);
    t.connection.frame(frame([u(15, { ptsCount: 1 })]));
    expect(t.pts()).toEqual([13]);
  });

  it("drops duplicates silently", async () => {
    const t = await ready();
    t.connection.frame(frame([u(11)]));
    t.connection.frame(frame([u(11), u(10), u(9)]));
    expect(t.pts()).toEqual([11]);
  });

  it("ignores updates frames while no number is known", async () => {
    const t = setup();
    t.engine.start();
    t.connection.frame(frame([u(1)]));
    expect(t.batches).toEqual([]);
  });

  it("catches up on connect, on wake and on updates_check, one request at a time", async () => {
    const t = await ready();
    for (const listener of t.connection.connectionListeners) listener(true);
    for (const listener of t.connection.wakeListeners) listener();
    t.connection.frame({ event: "updates_check" });
    expect(t.requests).toHaveLength(1);
    t.next("/updates/difference").resolve({ updates: [], state: { pts: 10 } });
    await flush();
    t.connection.frame({ event: "updates_check" });
    expect(t.requests).toHaveLength(1);
  });

  // A catch-up that overlaps live frames must not replay what they applied, nor move the number
  // back: consumers would count unread messages twice.
  it("skips updates of a catch-up that a live frame already applied and never lowers the number", async () => {
    const t = await ready();
    t.connection.frame({ event: "updates_check" });
    const request = t.next("/updates/difference");
    t.connection.frame(frame([u(11), u(12), u(13)]));
    expect(t.pts()).toEqual([11, 12, 13]);
    // The answer was made before the live frames and stops at 12.
    request.resolve({ updates: [u(11), u(12)], state: { pts: 12 } });
    await flush();
    expect(t.pts()).toEqual([11, 12, 13]);
    expect(t.storage.getItem(KEY)).toBe("13");
    expect(t.connection.cursor()).toBe(13);
    t.connection.frame(frame([u(14)]));
    expect(t.pts()).toEqual([11, 12, 13, 14]);
  });

  it("stores the number once per run of frames, and the last one", async () => {
    const t = await ready();
    const writes = vi.spyOn(t.storage, "setItem");
    t.connection.frame(frame([u(11)]));
    t.connection.frame(frame([u(12), u(13)]));
    t.connection.frame(frame([u(14)]));
    expect(t.pts()).toEqual([11, 12, 13, 14]);
    await flush();
    expect(writes.mock.calls).toEqual([[KEY, "14"]]);
    t.connection.frame(frame([u(15)]));
    await flush();
    expect(t.storage.getItem(KEY)).toBe("15");
  });

  it("stores an account's number under its own key when the account changes before the store", async () => {
    const t = await ready();
    t.connection.frame(frame([u(11)]));
    t.accounts.set({ company: "c2" });
    await flush();
    expect(t.storage.getItem(KEY)).toBe("11");
    expect(t.storage.getItem("orvex.chat.pts.u1:c2")).toBeNull();
  });

  it("does not lower the number another tab stored", async () => {
    const t = await ready();
    t.storage.setItem(KEY, "20");
    t.connection.frame(frame([u(11)]));
    expect(t.storage.getItem(KEY)).toBe("20");
  });

  it("logs a throwing listener and still reaches the others", async () => {
    const t = await ready();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: number[] = [];
    t.engine.onUpdates(() => {
      throw new Error("boom");
    });
    t.engine.onUpdates((batch) => seen.push(batch.updates.length));
    t.connection.frame(frame([u(11)]));
    expect(seen).toEqual([1]);
    expect(error).toHaveBeenCalledWith("chat updates listener error", expect.any(Error));
    error.mockRestore();
  });
});

describe("ChatBoxTracker", () => {
  async function ready() {
    const t = setup({ [KEY]: "10" });
    t.engine.start();
    t.next("/updates/difference").resolve({ updates: [], state: { pts: 10 } });
    await flush();
    return t;
  }

  it("creates a guessed box from a chat_updates frame and lowers it on a chat_new with a lower boxPts", async () => {
    const t = await ready();
    t.connection.frame({ event: "chat_updates", chatId: "g1", updates: [u(52, { chatId: "g1" })] });
    // Guessed as 51 from the update itself, which then applies.
    expect(t.engine.chatBoxPts("g1")).toBe(52);
    expect(t.pts()).toEqual([52]);
    expect(JSON.parse(t.storage.getItem("orvex.chat.boxes.u1:c1") ?? "{}")).toEqual({ g1: 52 });

    t.connection.frame({
      event: "updates",
      updates: [u(11, { kind: "chat_new", chatId: "g1", payload: { boxPts: 40 } })],
      state: { pts: 11 },
    });
    expect(t.engine.chatBoxPts("g1")).toBe(40);
    const request = t.next("/updates/channel_difference");
    expect(request.query).toEqual({ chat_id: "g1", pts: 40, limit: 1000 });
    request.resolve({ updates: [u(41, { chatId: "g1" }), u(52, { chatId: "g1" })], state: { pts: 52 }, timeout: 3 });
    await flush();
    expect(t.engine.chatBoxPts("g1")).toBe(52);
  });

  it("holds a box gap for 500 ms, then fetches the channel difference", async () => {
    const t = await ready();
    t.connection.frame({
      event: "updates",
      updates: [u(11, { kind: "chat_box_moved", chatId: "g1", payload: { pts: 5 } })],
      state: { pts: 11 },
    });
    t.next("/updates/channel_difference").resolve({ updates: [], state: { pts: 5 } });
    await flush();
    t.connection.frame({ event: "chat_updates", chatId: "g1", updates: [u(7, { chatId: "g1" })] });
    expect(t.engine.chatBoxPts("g1")).toBe(5);
    await vi.advanceTimersByTimeAsync(500);
    const request = t.next("/updates/channel_difference");
    expect(request.query?.pts).toBe(5);
    request.resolve({ updates: [u(6, { chatId: "g1" })], state: { pts: 6 } });
    await flush();
    expect(t.engine.chatBoxPts("g1")).toBe(7);
    expect(t.pts().slice(-2)).toEqual([6, 7]);
  });

  it("resets on a tooLong channel difference and removes a box on 403", async () => {
    const t = await ready();
    t.connection.frame({
      event: "updates",
      updates: [u(11, { kind: "chat_box_moved", chatId: "g1", payload: { pts: 5 } })],
      state: { pts: 11 },
    });
    t.next("/updates/channel_difference").resolve({ tooLong: true, state: { pts: 900 }, chats: { g1: { id: "g1" } } });
    await flush();
    expect(t.engine.chatBoxPts("g1")).toBe(900);
    expect(t.resets()).toBe(1);
    expect(t.batches[t.batches.length - 1]).toEqual({
      updates: [],
      messages: {},
      chats: { g1: { id: "g1" } },
      drafts: {},
    });

    t.engine.watchChat("g1");
    await vi.advanceTimersByTimeAsync(0);
    t.next("/updates/channel_difference").reject(new NetError(403, "нет"));
    await flush();
    expect(t.engine.chatBoxPts("g1")).toBeNull();
  });

  it("polls only the first ten watched chats that have boxes", async () => {
    const t = await ready();
    t.connection.frame({ event: "updates_check" });
    const boxes: Record<string, number> = {};
    for (let i = 1; i <= 12; i += 1) boxes[`g${i}`] = 1;
    t.next("/updates/difference").resolve({ updates: [], state: { pts: 10 }, boxes });
    await flush();
    // New boxes from the map get their poll scheduled; nothing is watched yet.
    await vi.advanceTimersByTimeAsync(0);
    expect(t.requests).toHaveLength(0);
    const releases = Object.keys(boxes).map((chat) => t.engine.watchChat(chat));
    await vi.advanceTimersByTimeAsync(0);
    const polled = t.requests.splice(0).map((r) => r.query?.chat_id);
    expect(polled).toEqual(["g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g9", "g10"]);
    expect(t.requests).toHaveLength(0);
    releases[0]();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.requests.map((r) => r.query?.chat_id)).toContain("g11");
    expect(t.requests.map((r) => r.query?.chat_id)).not.toContain("g12");
    expect(t.requests.find((r) => r.query?.chat_id === "g11")?.query?.limit).toBe(100);
  });

  it("removes boxes missing from a state map and keeps the stored map in step", async () => {
    const t = setup({ "orvex.chat.boxes.u1:c1": JSON.stringify({ a: 3, b: "x", c: 4 }) });
    t.engine.start();
    expect(t.engine.chatBoxPts("a")).toBe(3);
    expect(t.engine.chatBoxPts("b")).toBeNull();
    t.next("/updates/state").resolve({ pts: 1, boxes: { c: 9 } });
    await flush();
    expect(t.engine.chatBoxPts("a")).toBeNull();
    expect(t.engine.chatBoxPts("c")).toBe(9);
    expect(JSON.parse(t.storage.getItem("orvex.chat.boxes.u1:c1") ?? "")).toEqual({ c: 9 });
  });
});
