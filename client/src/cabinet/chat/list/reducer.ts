// The list reducer: one batch of the updates feed applied to the chat list. The batch's own chat
// records win over its messages; a message for an unknown chat asks for that chat to be fetched
// (unless the chat is known to be left out of the list, such as the system account's chat).
import type { Update, UpdateBatch } from "../../../core/realtime";
import { lastMessageFields, sameUser, type Chat, type ChatMessage } from "../model";

const CHAT_KINDS = new Set(["chat_new", "chat_participants", "chat_updated", "chat_flags"]);
const QUIET_KINDS = new Set(["message_reaction", "read_outbox", "delivered", "draft"]);

export interface ReduceResult {
  chats: Chat[];
  /** Chats to fetch one by one (not in the list, or changed in a way the batch does not carry). */
  refetch: string[];
  changed: boolean;
  /** Chats the batch named that the list leaves out; remember them. */
  excluded: string[];
}

function messageOf(batch: UpdateBatch, update: Update): ChatMessage | null {
  if (!update.messageId) return null;
  const m = batch.messages[update.messageId] as ChatMessage | undefined;
  return m && typeof m === "object" ? m : null;
}

function isLastShown(chat: Chat, message: ChatMessage): boolean {
  return sameUser(chat.lastSenderId, message.senderId) && chat.lastMessageAt === message.createdAt;
}

/**
 * Applies a batch. `excluded` holds the ids of chats left out of the list: their updates are
 * ignored and they are never asked for again.
 */
export function reduceBatch(
  list: readonly Chat[],
  batch: UpdateBatch,
  me: string | null,
  excluded: ReadonlySet<string> = new Set(),
  accept: (chat: Chat) => boolean = () => true,
): ReduceResult {
  const byId = new Map<string, Chat>();
  const order: string[] = [];
  for (const chat of list) {
    byId.set(chat.id, chat);
    order.push(chat.id);
  }
  const protectedIds = new Set<string>();
  const refetch = new Set<string>();
  const left: string[] = [];
  let changed = false;

  for (const update of batch.updates) {
    const id = update.chatId ? String(update.chatId) : "";
    if (!id || excluded.has(id)) continue;
    const kind = update.kind;
    if (kind === "chat_deleted") {
      if (byId.delete(id)) changed = true;
      protectedIds.delete(id);
      continue;
    }
    const record = batch.chats[id] as Chat | undefined;
    if (CHAT_KINDS.has(kind) && record && typeof record === "object") {
      const chat = { ...record, id } as Chat;
      if (accept(chat)) {
        if (!byId.has(id)) order.push(id);
        byId.set(id, chat);
      } else {
        byId.delete(id);
        left.push(id);
      }
      protectedIds.add(id);
      changed = true;
      continue;
    }
    if (protectedIds.has(id)) continue;
    const chat = byId.get(id);
    if (kind === "message_new") {
      if (!chat) {
        refetch.add(id);
        continue;
      }
      const message = messageOf(batch, update);
      if (!message) continue;
      const next: Chat = { ...chat };
      if (!chat.lastMessageAt || chat.lastMessageAt <= message.createdAt)
        Object.assign(next, lastMessageFields(message));
      // Others' messages count; service lines do not, as on the server and at the divider.
      if (!sameUser(message.senderId, me) && message.type !== "system") next.unreadCount = (chat.unreadCount ?? 0) + 1;
      byId.set(id, next);
      changed = true;
      continue;
    }
    if (!chat) continue;
    if (kind === "message_edited" || kind === "message_updated") {
      const message = messageOf(batch, update);
      if (message && isLastShown(chat, message)) {
        byId.set(id, { ...chat, ...lastMessageFields(message) });
        changed = true;
      }
      continue;
    }
    if (kind === "read_inbox") {
      const count = update.payload?.unreadCount;
      if (typeof count === "number") {
        byId.set(id, { ...chat, unreadCount: count });
        changed = true;
      }
      continue;
    }
    if (QUIET_KINDS.has(kind)) continue;
    refetch.add(id);
  }

  const chats: Chat[] = [];
  const seen = new Set<string>();
  for (const id of order) {
    const chat = byId.get(id);
    if (chat && !seen.has(id)) {
      seen.add(id);
      chats.push(chat);
    }
  }
  if (chats.length !== list.length) changed = true;
  return { chats: changed ? chats : (list as Chat[]), refetch: [...refetch], changed, excluded: left };
}
