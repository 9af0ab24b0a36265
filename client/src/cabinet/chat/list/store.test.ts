import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../../core/api";
import type { Frame, Update, UpdateBatch } from "../../../core/realtime";
import { ObservableStore } from "../../../core/store";
import { SYSTEM_USER_ID, type Chat, type ChatMessage } from "../model";
import { ChatListStore, REFETCH_DELAY_MS, type ChatListDeps } from "./store";

const chat = (id: string, extra: Partial<Chat> = {}): Chat => ({
  id,
  type: "group",
  title: id,
  unreadCount: 0,
  ...extra,
});
const system = (id: string) =>
  chat(id, {
    type: "direct",
    participants: [
      { userId: SYSTEM_USER_ID, name: "Система" },
      { userId: "7", name: "Я" },
    ],
  });

function setup(server: Chat[], get: (id: string) => Promise<Chat> = async (id) => chat(id)) {
  let listener: (batch: UpdateBatch) => void = () => undefined;
  const support = new ObservableStore<{ supported: boolean | null }>({ supported: true });
  const frames: Array<(f: Frame) => void> = [];
  const api = {
    list: vi.fn(async () => server),
    get: vi.fn(get),
    messages: vi.fn(async () => [] as ChatMessage[]),
    markUnread: vi.fn(async () => ({})),
    pin: vi.fn(async (id: string) => [id]),
    reorderPins: vi.fn(async (ids: string[]) => ids),
    archive: vi.fn(async () => ({})),
    mute: vi.fn(async () => ({})),
    saved: vi.fn(async () => chat("saved")),
    remove: vi.fn(async () => ({})),
    presence: vi.fn(async () => ({})),
  };
  const cache = { chats: vi.fn(async () => null), putChats: vi.fn() };
  const deps: ChatListDeps = {
    api,
    cache,
    feed: {
      start: () => undefined,
      onUpdates: (l) => {
        listener = l;
        return () => undefined;
      },
      onReset: () => () => undefined,
      support,
    },
    frames: { on: (l) => (frames.push(l), () => undefined) },
    receipts: { send: vi.fn() },
    me: () => "7",
    storage: () => null,
  };
  const store = new ChatListStore(deps);
  return { store, api, cache, emit: (b: UpdateBatch) => listener(b), support, frames };
}

let pts = 0;
const newMessage = (chatId: string, sender = "9"): UpdateBatch => {
  pts += 1;
  const u: Update = { kind: "message_new", chatId, messageId: `m${pts}`, pts, ptsCount: 1 };
  const m: ChatMessage = {
    id: `m${pts}`,
    chatId,
    senderId: sender,
    type: "text",
    content: "x",
    createdAt: new Date(pts).toISOString(),
  };
  return { updates: [u], messages: { [m.id]: m }, chats: {}, drafts: {} };
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ChatListStore", () => {
  it("fetches an unknown chat once after 300 ms and appends it", async () => {
    const { store, api, emit } = setup([chat("a")]);
    store.start();
    await vi.runOnlyPendingTimersAsync();
    emit(newMessage("b"));
    emit(newMessage("b"));
    await vi.advanceTimersByTimeAsync(REFETCH_DELAY_MS - 1);
    expect(api.get).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(api.get).toHaveBeenCalledTimes(1);
    expect(store.chats.map((c) => c.id)).toEqual(["a", "b"]);
    store.dispose();
  });

  it("keeps the system account's chat out, also when its message asks for it", async () => {
    const { store, api, emit } = setup([chat("a"), system("s")], async (id) => system(id));
    store.start();
    await vi.runOnlyPendingTimersAsync();
    expect(store.chats.map((c) => c.id)).toEqual(["a"]);
    emit(newMessage("s"));
    await vi.advanceTimersByTimeAsync(REFETCH_DELAY_MS);
    expect(api.get).not.toHaveBeenCalled();
    // One that the list did not know yet is fetched once, refused and not asked for again.
    emit(newMessage("s2"));
    await vi.advanceTimersByTimeAsync(REFETCH_DELAY_MS);
    emit(newMessage("s2"));
    await vi.advanceTimersByTimeAsync(REFETCH_DELAY_MS);
    expect(api.get).toHaveBeenCalledTimes(1);
    expect(store.chats.map((c) => c.id)).toEqual(["a"]);
    store.dispose();
  });

  it("removes a chat whose refetch answers 404", async () => {
    const { store, emit } = setup([chat("a"), chat("b")], async () => {
      throw new ApiError(404, "Чат не найден.");
    });
    store.start();
    await vi.runOnlyPendingTimersAsync();
    pts += 1;
    emit({ updates: [{ kind: "chat_cleared", chatId: "b", pts, ptsCount: 1 }], messages: {}, chats: {}, drafts: {} });
    await vi.advanceTimersByTimeAsync(REFETCH_DELAY_MS);
    expect(store.chats.map((c) => c.id)).toEqual(["a"]);
    store.dispose();
  });

  describe("pins", () => {
    const five = Array.from({ length: 5 }, (_, i) => chat(`p${i}`, { pinned: true, pinOrder: i + 1 }));
    const cases: Array<{
      name: string;
      list: Chat[];
      target: string;
      answer?: () => Promise<string[]>;
      dialog: boolean;
      calls: number;
    }> = [
      {
        name: "a sixth pin in the main list shows the dialog without asking",
        list: [...five, chat("x")],
        target: "x",
        dialog: true,
        calls: 0,
      },
      {
        name: "the archive is a list of its own",
        list: [...five, chat("x", { archived: true })],
        target: "x",
        dialog: false,
        calls: 1,
      },
      {
        name: "a 409 from the server shows the dialog too",
        list: [chat("x")],
        target: "x",
        answer: async () => {
          throw new ApiError(409, "Не больше 5 закрепленных");
        },
        dialog: true,
        calls: 1,
      },
    ];
    for (const c of cases)
      it(c.name, async () => {
        const { store, api } = setup(c.list);
        if (c.answer) api.pin.mockImplementation(c.answer);
        store.start();
        await vi.runOnlyPendingTimersAsync();
        await store.togglePin(c.target);
        expect(store.state.getState().limitDialog).toBe(c.dialog ? "Не больше 5 закрепленных" : null);
        expect(api.pin).toHaveBeenCalledTimes(c.calls);
        store.dispose();
      });
  });

  it("mutes only after the server agreed, and silently keeps the chat on failure", async () => {
    const { store, api } = setup([chat("a")]);
    store.start();
    await vi.runOnlyPendingTimersAsync();
    api.mute.mockRejectedValueOnce(new ApiError(500, "Ошибка"));
    await store.mute("a", true, 3600, Date.parse("2026-12-01T10:00:00Z"));
    expect(store.chats[0].muted).toBeFalsy();
    await store.mute("a", true, 3600, Date.parse("2026-12-01T10:00:00Z"));
    expect(api.mute).toHaveBeenLastCalledWith("a", true, "2026-12-01T11:00:00.000Z");
    expect(store.chats[0]).toMatchObject({ muted: true, mutedUntil: "2026-12-01T11:00:00.000Z" });
    store.dispose();
  });

  it("clears a hand-made unread mark when the chat is opened, whatever the server says", async () => {
    const { store, api } = setup([chat("a", { markedUnread: true }), chat("b")]);
    store.start();
    await vi.runOnlyPendingTimersAsync();
    api.markUnread.mockRejectedValueOnce(new ApiError(500, "Ошибка"));
    store.opened("a");
    store.opened("b");
    await vi.runOnlyPendingTimersAsync();
    expect(api.markUnread).toHaveBeenCalledTimes(1);
    expect(api.markUnread).toHaveBeenCalledWith("a", false);
    expect(store.chats[0].markedUnread).toBe(false);
    store.dispose();
  });

  it("reloads on legacy frames while the feed is not supported", async () => {
    const { store, api, support, frames } = setup([chat("a")]);
    store.start();
    await vi.runOnlyPendingTimersAsync();
    const loads = api.list.mock.calls.length;
    frames[0]({ event: "message_new", chat_id: "a" });
    expect(api.list).toHaveBeenCalledTimes(loads);
    support.setState({ supported: false });
    frames[0]({ event: "message_new", chat_id: "a" });
    expect(api.list).toHaveBeenCalledTimes(loads + 1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(api.list).toHaveBeenCalledTimes(loads + 2);
    store.dispose();
  });
});
