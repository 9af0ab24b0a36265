// Display order and lists: the main list, the archive and folders; pinned chats first in pin
// order, the rest by the last message's time. Unread badges and the page title.
import { CHAT_PAGE_TITLE, isMuted, isUnread, type Chat } from "../model";
import { admits, type ChatFolder } from "./folders";

export type ListView = { kind: "main" } | { kind: "archive" } | { kind: "folder"; folder: ChatFolder };

const byLastMessage = (a: Chat, b: Chat) => {
  const ta = a.lastMessageAt ?? "";
  const tb = b.lastMessageAt ?? "";
  return ta < tb ? 1 : ta > tb ? -1 : 0;
};

export function inView(chat: Chat, view: ListView, now = Date.now()): boolean {
  if (view.kind === "main") return !chat.archived;
  if (view.kind === "archive") return !!chat.archived;
  return admits(view.folder, chat, now);
}

export function displayOrder(chats: readonly Chat[], view: ListView, now = Date.now()): Chat[] {
  const shown = chats.filter((c) => inView(c, view, now));
  let pinned: Chat[];
  if (view.kind === "folder") {
    const byId = new Map(shown.map((c) => [c.id, c]));
    pinned = (view.folder.pinned ?? []).map((id) => byId.get(id)).filter((c): c is Chat => !!c);
  } else {
    pinned = shown.filter((c) => c.pinned).sort((a, b) => (a.pinOrder ?? 0) - (b.pinOrder ?? 0));
  }
  const pinnedIds = new Set(pinned.map((c) => c.id));
  const rest = shown.filter((c) => !pinnedIds.has(c.id)).sort(byLastMessage);
  return [...pinned, ...rest];
}

export function isPinnedIn(chat: Chat, view: ListView): boolean {
  return view.kind === "folder" ? !!view.folder.pinned?.includes(chat.id) : !!chat.pinned;
}

/** The unread badge of a list: how many of its chats are unread. */
export function unreadChats(chats: readonly Chat[], view: ListView, now = Date.now()): number {
  return chats.filter((c) => inView(c, view, now) && isUnread(c)).length;
}

/** Unread messages of chats that are not muted. */
export function titleCount(chats: readonly Chat[], now = Date.now()): number {
  let n = 0;
  for (const c of chats) if (!isMuted(c, now)) n += Math.max(0, c.unreadCount ?? 0);
  return n;
}

export function pageTitle(count: number): string {
  return count > 0 ? `(${count}) ${CHAT_PAGE_TITLE}` : CHAT_PAGE_TITLE;
}

/** Chats whose title holds the search text (lower-cased). */
export function searchChats(chats: readonly Chat[], query: string): Chat[] {
  const q = query.trim().toLowerCase();
  if (!q) return chats as Chat[];
  return chats.filter((c) => (c.title ?? "").toLowerCase().includes(q));
}
