import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CACHE_LIMITS, ChatCache, type ChatCacheStore } from "./cache";
import type { Chat, ChatMessage } from "./model";

function memoryStore() {
  const data = new Map<string, unknown>();
  const writes: Array<{ entries: string[]; deletes: string[] }> = [];
  const store: ChatCacheStore = {
    async read<T>(key: string) {
      return data.get(key) as T | undefined;
    },
    async write(entries, deletes = []) {
      const record = { entries: [] as string[], deletes: [...deletes] };
      for (const key of deletes) data.delete(key);
      for (const [key, value] of entries) {
        data.set(key, value);
        record.entries.push(key);
      }
      writes.push(record);
      return true;
    },
    async prune() {
      data.clear();
    },
  };
  return { store, data, writes };
}

const chats = (n: number): Chat[] =>
  Array.from({ length: n }, (_, i) => ({ id: `c${i}`, type: "group", title: `${i}`, unreadCount: 0 }));
const messages = (n: number, extra: Partial<ChatMessage> = {}): ChatMessage[] =>
  Array.from({ length: n }, (_, i) => ({
    id: `m${i}`,
    chatId: "c",
    senderId: "1",
    type: "text",
    content: "",
    createdAt: new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString(),
    ...extra,
  }));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ChatCache", () => {
  it("writes a burst of puts once, 5 s after the last, trimmed to the limits", async () => {
    const { store, data, writes } = memoryStore();
    const cache = new ChatCache(store, () => "1:demo");
    cache.putChats(chats(250));
    await vi.advanceTimersByTimeAsync(4_000);
    const list = [
      ...messages(70),
      { ...messages(1)[0], id: "pending", __pending: true },
      { ...messages(1)[0], id: "x", __key: "k" },
    ];
    cache.putMessages("a", list);
    cache.putChats(chats(210));
    await vi.advanceTimersByTimeAsync(4_999);
    expect(writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes).toHaveLength(1);
    expect((data.get("1:demo|chats") as Chat[]).length).toBe(CACHE_LIMITS.chats);
    const kept = data.get("1:demo|m|a") as ChatMessage[];
    expect(kept).toHaveLength(CACHE_LIMITS.messages);
    expect(kept.some((m) => m.id === "pending")).toBe(false);
    expect(kept.every((m) => !("__key" in m))).toBe(true);
    expect(kept.at(-1)?.id).toBe("m69");
  });

  it("keeps messages of the 30 most recent chats and deletes those that fall out", async () => {
    const { store, data, writes } = memoryStore();
    const cache = new ChatCache(store, () => "1:demo");
    for (let i = 0; i < 31; i++) cache.putMessages(`c${i}`, messages(1));
    await cache.flush();
    const order = data.get("1:demo|order") as string[];
    expect(order).toHaveLength(CACHE_LIMITS.order);
    expect(order[0]).toBe("c30");
    expect(data.has("1:demo|m|c0")).toBe(false);
    cache.putMessages("c5", messages(2));
    cache.putMessages("c40", messages(2));
    await cache.flush();
    expect((data.get("1:demo|order") as string[]).slice(0, 2)).toEqual(["c40", "c5"]);
    expect(writes.at(-1)?.deletes).toEqual(["1:demo|m|c1"]);
  });

  it("drops another account's puts and writes nothing without a saved account", async () => {
    const { store, writes } = memoryStore();
    let key: string | null = "1:demo";
    const cache = new ChatCache(store, () => key);
    cache.putChats(chats(2));
    key = "2:demo";
    expect(await cache.flush()).toBe(false);
    key = null;
    cache.putChats(chats(2));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(writes).toHaveLength(0);
  });
});
