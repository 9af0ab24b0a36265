// The messenger's pieces for one page, built over the client core: the chat storage and cache
// handed to the updates feed, the receipt sender (resending on a reconnect and when the browser
// comes online) and the chat list store.
import { AccountStore } from "../../core/accounts";
import { configureChatFeed, getRealtimeConnection, getUpdatesEngine } from "../../core/realtime";
import { chatApi } from "./api";
import { chatCache } from "./cache";
import { ReceiptSender } from "./receipts";
import { chatStorage } from "./storage";
import { ChatListStore } from "./list/store";

export interface ChatModule {
  list: ChatListStore;
  receipts: ReceiptSender;
}

let current: ChatModule | null = null;

export function currentUserId(): string | null {
  const id = AccountStore.snapshot().user?.id;
  return id === undefined || id === null ? null : String(id);
}

/** The page's messenger; started on first use. */
export function chatModule(): ChatModule {
  if (current) return current;
  configureChatFeed({ storage: () => chatStorage, startChatCache: () => chatCache.start() });
  // The feed may have started before this chunk came (another screen used it first).
  chatCache.start();
  const connection = getRealtimeConnection();
  const receipts = new ReceiptSender((kind, chatId, messageId) => chatApi.receipt(kind, chatId, messageId));
  let connectedOnce = false;
  connection.onConnection((connected) => {
    if (!connected) return;
    if (connectedOnce) receipts.resendAll();
    connectedOnce = true;
  });
  if (typeof window !== "undefined") window.addEventListener("online", () => receipts.resendAll());
  const list = new ChatListStore({
    api: chatApi,
    cache: chatCache,
    feed: getUpdatesEngine(),
    frames: connection,
    receipts,
    me: currentUserId,
  });
  current = { list, receipts };
  list.start();
  return current;
}
