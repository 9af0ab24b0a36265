import { describe, expect, it } from "vitest";
import type { Update, UpdateBatch } from "../../../core/realtime";
import type { Chat, ChatMessage } from "../model";
import { SYSTEM_USER_ID } from "../model";
import { reduceBatch } from "./reducer";

const ME = "7";

function chat(id: string, extra: Partial<Chat> = {}): Chat {
  return { id, type: "group", title: `Чат ${id}`, unreadCount: 0, lastMessageAt: "2026-12-01T10:00:00.000Z", ...extra };
}

function message(id: string, chatId: string, extra: Partial<ChatMessage> = {}): ChatMessage {
  return {
    id,
    chatId,
    senderId: "9",
    type: "text",
    content: `текст ${id}`,
    createdAt: "2026-12-01T11:00:00.000Z",
    ...extra,
  };
}

let pts = 0;
function update(kind: string, chatId: string, extra: Partial<Update> = {}): Update {
  pts += 1;
  return { kind, chatId, pts, ptsCount: 1, ...extra };
}

function batch(updates: Update[], messages: ChatMessage[] = [], chats: Chat[] = []): UpdateBatch {
  return {
    updates,
    messages: Object.fromEntries(messages.map((m) => [m.id, m])),
    chats: Object.fromEntries(chats.map((c) => [c.id, c])),
    drafts: {},
  };
}

describe("reduceBatch", () => {
  const cases: Array<{
    name: string;
    list: Chat[];
    batch: UpdateBatch;
    expect: (r: ReturnType<typeof reduceBatch>) => void;
  }> = [
    {
      name: "a colleague's message copies the last-message fields and counts one",
      list: [chat("a")],
      batch: batch([update("message_new", "a", { messageId: "m1" })], [message("m1", "a")]),
      expect: (r) => {
        expect(r.chats[0]).toMatchObject({ unreadCount: 1, lastMessageText: "текст m1", lastSenderId: "9" });
      },
    },
    {
      name: "an own message changes the preview but not the count (ids compared as strings)",
      list: [chat("a")],
      batch: batch(
        [update("message_new", "a", { messageId: "m1" })],
        [message("m1", "a", { senderId: 7 as unknown as string })],
      ),
      expect: (r) => expect(r.chats[0]).toMatchObject({ unreadCount: 0, lastMessageText: "текст m1" }),
    },
    {
      name: "a system line does not count, as on the server",
      list: [chat("a", { unreadCount: 2 })],
      batch: batch([update("message_new", "a", { messageId: "m1" })], [message("m1", "a", { type: "system" })]),
      expect: (r) => expect(r.chats[0].unreadCount).toBe(2),
    },
    {
      name: "the batch's chat record wins over its message_new",
      list: [chat("a", { unreadCount: 0 })],
      batch: batch(
        [update("chat_updated", "a"), update("message_new", "a", { messageId: "m1" })],
        [message("m1", "a")],
        [chat("a", { title: "Новое имя", unreadCount: 4 })],
      ),
      expect: (r) => expect(r.chats[0]).toMatchObject({ title: "Новое имя", unreadCount: 4 }),
    },
    {
      name: "an older message keeps the newer preview but still counts",
      list: [chat("a", { lastMessageAt: "2026-12-02T00:00:00.000Z", lastMessageText: "свежее" })],
      batch: batch([update("message_new", "a", { messageId: "m1" })], [message("m1", "a")]),
      expect: (r) => expect(r.chats[0]).toMatchObject({ lastMessageText: "свежее", unreadCount: 1 }),
    },
    {
      name: "a message for an unknown chat asks for it",
      list: [chat("a")],
      batch: batch([update("message_new", "b", { messageId: "m1" })], [message("m1", "b")]),
      expect: (r) => {
        expect(r.refetch).toEqual(["b"]);
        expect(r.chats).toHaveLength(1);
      },
    },
    {
      name: "read_inbox sets the count; receipts and reactions change nothing",
      list: [chat("a", { unreadCount: 5 })],
      batch: batch([
        update("read_inbox", "a", { payload: { unreadCount: 1 } }),
        update("read_outbox", "a"),
        update("message_reaction", "a"),
      ]),
      expect: (r) => {
        expect(r.chats[0].unreadCount).toBe(1);
        expect(r.refetch).toEqual([]);
      },
    },
    {
      name: "an edit refreshes the preview only of the message shown as last",
      list: [chat("a", { lastSenderId: "9", lastMessageAt: "2026-12-01T11:00:00.000Z", lastMessageText: "старое" })],
      batch: batch(
        [update("message_edited", "a", { messageId: "m1" }), update("message_edited", "a", { messageId: "m2" })],
        [
          message("m1", "a", { content: "исправлено" }),
          message("m2", "a", { createdAt: "2026-12-01T09:00:00.000Z", content: "другое" }),
        ],
      ),
      expect: (r) => expect(r.chats[0].lastMessageText).toBe("исправлено"),
    },
    {
      name: "chat_deleted removes; new chats are appended at the end",
      list: [chat("a"), chat("b")],
      batch: batch([update("chat_deleted", "a"), update("chat_new", "c")], [], [chat("c")]),
      expect: (r) => expect(r.chats.map((c) => c.id)).toEqual(["b", "c"]),
    },
    {
      name: "an unknown kind for a known chat asks for it",
      list: [chat("a")],
      batch: batch([update("chat_cleared", "a")]),
      expect: (r) => expect(r.refetch).toEqual(["a"]),
    },
  ];
  for (const c of cases) it(c.name, () => c.expect(reduceBatch(c.list, c.batch, ME)));

  it("leaves the system account's chat out and remembers it", () => {
    const system = chat("s", { type: "direct", participants: [{ userId: SYSTEM_USER_ID, name: "Система" }] });
    const accept = (c: Chat) => !c.participants?.some((p) => p.userId === SYSTEM_USER_ID);
    const first = reduceBatch([chat("a")], batch([update("chat_new", "s")], [], [system]), ME, new Set(), accept);
    expect(first.chats.map((c) => c.id)).toEqual(["a"]);
    expect(first.excluded).toEqual(["s"]);
    // Its later messages are not fetched again.
    const later = reduceBatch(
      first.chats,
      batch([update("message_new", "s", { messageId: "m" })], [message("m", "s")]),
      ME,
      new Set(first.excluded),
      accept,
    );
    expect(later.refetch).toEqual([]);
    expect(later.changed).toBe(false);
  });
});
