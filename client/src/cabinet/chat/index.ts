// The messenger's public face for other modules.
export * from "./appearance";
export * from "./media";
// Chats: records and rules, the calls, the storage, cache and receipts.
export type { Chat, ChatDraft, ChatMessage, ChatType, DeliveryState, Participant } from "./model";
export {
  CHAT_PAGE_TITLE,
  SYSTEM_USER_ID,
  compareMessages,
  deliveryState,
  isMuted,
  isSystemChat,
  lastMessageFields,
  normalizeChat,
  normalizeMessage,
  presenceWords,
  previewLabel,
  sameUser,
  ticketStatusWord,
} from "./model";
export { chatApi } from "./api";
export type { ChatApi, Colleague, PresenceMap } from "./api";
export { ChatStorage, chatStorage } from "./storage";
export type { LockState } from "./storage";
export { ChatCache, chatCache, CACHE_LIMITS } from "./cache";
export { ReceiptSender } from "./receipts";
export type { ReceiptKind } from "./receipts";
export { CHAT_PATCH_EVENT } from "./list/store";
export { chatModule } from "./module";
