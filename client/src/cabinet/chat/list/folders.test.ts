import { describe, expect, it } from "vitest";
import type { Chat } from "../model";
import { readFolders } from "../appearance";
import { admits, checkedFolder, missingSuggestions, type ChatFolder } from "./folders";
import { displayOrder, pageTitle, titleCount } from "./order";

const f = (extra: Partial<ChatFolder> & { id: string; title: string }): ChatFolder => ({
  include: [],
  exclude: [],
  excludeMuted: false,
  excludeRead: false,
  pinned: [],
  ...extra,
});

const chat = (id: string, extra: Partial<Chat> = {}): Chat => ({
  id,
  type: "direct",
  title: id,
  unreadCount: 0,
  ...extra,
});

describe("folder admission", () => {
  const unread = f({ id: "unread", title: "Непрочитанные", types: ["direct", "group"], excludeRead: true });
  const direct = (extra: Partial<ChatFolder> = {}) => f({ id: "d", title: "Л", types: ["direct"], ...extra });
  const cases: Array<[string, ChatFolder, Chat, boolean]> = [
    [
      "a read chat listed in include is shown although read ones are excluded",
      { ...unread, include: ["x"] },
      chat("x"),
      true,
    ],
    ["a read chat is left out", unread, chat("x"), false],
    ["a chat marked unread counts as unread", unread, chat("x", { markedUnread: true }), true],
    ["exclude beats include", { ...unread, include: ["x"], exclude: ["x"] }, chat("x", { unreadCount: 3 }), false],
    ["an archived chat only by include", direct(), chat("x", { archived: true }), false],
    ["a folder's pinned chat is admitted", direct({ types: ["group"], pinned: ["x"] }), chat("x"), true],
    [
      "a muted chat is left out when muted ones are excluded",
      direct({ excludeMuted: true }),
      chat("x", { muted: true }),
      false,
    ],
    [
      "a mute that ended no longer counts",
      direct({ excludeMuted: true }),
      chat("x", { muted: true, mutedUntil: "2000-01-01T00:00:00Z" }),
      true,
    ],
    ["a type other than group counts as direct", direct(), chat("x", { type: "channel" as Chat["type"] }), true],
    ["a group is not in a direct folder", direct(), chat("x", { type: "group" }), false],
  ];
  for (const [name, folder, c, expected] of cases) it(name, () => expect(admits(folder, c)).toBe(expected));
});

describe("folders being saved", () => {
  it("offers the suggestions that are missing and refuses a blank title", () => {
    const saved = readFolders({
      chatFolders: { items: [{ id: "w", title: "Работа и ещё немного", types: ["group"] }] },
    });
    expect(saved.map((x) => x.title)).toEqual(["Работа и ещё"]);
    expect(missingSuggestions(saved).map((s) => s.folder.title)).toEqual(["Непрочитанные", "Личные", "Группы"]);
    expect(missingSuggestions(readFolders({})).map((s) => s.folder.title)).toEqual(["Непрочитанные"]);
    expect(checkedFolder(f({ id: "x", title: "  " }))).toBeNull();
    expect(checkedFolder(f({ id: "x", title: " Очень длинное имя " }))?.title).toBe("Очень длинно");
  });
});

describe("display order and title", () => {
  it("puts pinned chats first in pin order, then the newest", () => {
    const list = [
      chat("old", { lastMessageAt: "2026-01-01T00:00:00Z" }),
      chat("p2", { pinned: true, pinOrder: 2 }),
      chat("new", { lastMessageAt: "2026-06-01T00:00:00Z" }),
      chat("p1", { pinned: true, pinOrder: 1 }),
      chat("arch", { archived: true }),
    ];
    expect(displayOrder(list, { kind: "main" }).map((c) => c.id)).toEqual(["p1", "p2", "new", "old"]);
    expect(displayOrder(list, { kind: "archive" }).map((c) => c.id)).toEqual(["arch"]);
    const folder = f({ id: "f", title: "Ф", types: ["direct"], pinned: ["old", "missing"] });
    expect(displayOrder(list, { kind: "folder", folder })[0].id).toBe("old");
  });
  it("counts unread messages of chats that are not muted", () => {
    const list = [
      chat("a", { unreadCount: 2 }),
      chat("b", { unreadCount: 5, muted: true }),
      chat("c", { markedUnread: true }),
    ];
    expect(titleCount(list)).toBe(2);
    expect(pageTitle(2)).toBe("(2) Orvex Chat — Мессенджер");
    expect(pageTitle(0)).toBe("Orvex Chat — Мессенджер");
  });
});
