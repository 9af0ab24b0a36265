// The messenger's records and pure rules: chats, messages, the preview of the last message,
// ticket status words, a message's delivery state and display order, and the presence words.
// User ids are compared as strings everywhere: the wire may carry numbers for older records.

export type ChatType = "direct" | "group";

export interface Participant {
  userId: string;
  name: string;
  login?: string | null;
  avatarUrl?: string | null;
}

export interface Chat {
  id: string;
  type: ChatType;
  title: string;
  imageUrl?: string | null;
  participants?: Participant[];
  adminIds?: string[];
  isAdmin?: boolean;
  isSaved?: boolean;
  canSendMessages?: boolean;
  broadcast?: boolean;
  unreadCount: number;
  markedUnread?: boolean;
  muted?: boolean;
  mutedUntil?: string | null;
  pinned?: boolean;
  pinOrder?: number | null;
  archived?: boolean;
  lastMessageText?: string;
  lastMessageAt?: string;
  lastSenderId?: string | null;
  lastMessageMediaType?: "image" | "video" | null;
  lastMessageAttachmentUrl?: string | null;
  lastMessageMiniThumb?: string | null;
}

export interface PollOption {
  text: string;
  voters?: number;
  chosen?: boolean;
  correct?: boolean;
}

export interface ChatMessage {
  id: string;
  chatId: string;
  senderId: string;
  senderName?: string;
  type: string;
  content: string;
  attachmentUrls?: string[];
  reactions?: Record<string, string[]>;
  readBy?: string[];
  deliveredBy?: string[];
  createdAt: string;
  updatedAt?: string;
  seq?: number;
  chatSeq?: number;
  replyToId?: string | null;
  isDeleted?: boolean;
  poll?: { question?: string; options?: PollOption[]; [key: string]: unknown } | null;
  metadata?: Record<string, unknown>;
  // Local-only fields, never sent.
  __key?: string;
  __outbox?: boolean;
  __pending?: boolean;
  __queued?: boolean;
  __failed?: boolean;
  __lost?: boolean;
  __uploads?: unknown;
  __localPreviews?: unknown;
  __pendingFiles?: unknown;
}

export interface ChatDraft {
  chatId: string;
  text: string;
  replyToId: string | null;
}

/** The reserved system account: its direct chats stay out of the list and of pickers. */
export const SYSTEM_USER_ID = "00000000-0000-0000-0000-0000000000b7";

export const CHAT_PAGE_TITLE = "Orvex Chat — Мессенджер";
export const SAVED_TITLE = "Избранное";
export const PIN_LIMIT = 5;
export const pinLimitText = (limit = PIN_LIMIT) => `Не больше ${limit} закрепленных`;

export const PREVIEW_LABELS: Record<string, string> = {
  previewPhoto: "Фото",
  previewVideo: "Видео",
  previewVoiceMessage: "Голосовое сообщение",
  previewVideoMessage: "Видеосообщение",
  previewTicket: "Заявка",
  previewObject: "Объект",
  previewAttachment: "Вложение",
  previewPhotosAndVideos: "Фото и видео",
};

/** What the list shows for `lastMessageText`: a preview key's label, else the text. */
export function previewLabel(text: string | undefined): string {
  if (!text) return "";
  return PREVIEW_LABELS[text] ?? text;
}

export function sameUser(a: unknown, b: unknown): boolean {
  if (a === null || a === undefined || b === null || b === undefined) return false;
  return String(a) === String(b);
}

/** Chat records from the wire with ids and user ids as strings. */
export function normalizeChat(raw: Chat): Chat {
  return {
    ...raw,
    id: String(raw.id),
    unreadCount: typeof raw.unreadCount === "number" ? raw.unreadCount : 0,
    lastSenderId: raw.lastSenderId === null || raw.lastSenderId === undefined ? null : String(raw.lastSenderId),
    adminIds: raw.adminIds?.map(String),
    participants: raw.participants?.map((p) => ({ ...p, userId: String(p.userId) })),
  };
}

export function normalizeMessage(raw: ChatMessage): ChatMessage {
  return {
    ...raw,
    id: String(raw.id),
    chatId: String(raw.chatId),
    senderId: String(raw.senderId),
    readBy: raw.readBy?.map(String),
    deliveredBy: raw.deliveredBy?.map(String),
  };
}

/** A direct chat with the system account. */
export function isSystemChat(chat: Chat): boolean {
  return chat.type === "direct" && !!chat.participants?.some((p) => sameUser(p.userId, SYSTEM_USER_ID));
}

/** The other participant of a direct chat, if known. */
export function peerOf(chat: Chat, me: string | null): Participant | null {
  if (chat.type !== "direct" || chat.isSaved) return null;
  return chat.participants?.find((p) => !sameUser(p.userId, me)) ?? null;
}

function firstMiniThumb(message: ChatMessage): string | null {
  const thumbs = message.metadata?.attachmentMiniThumbs;
  return Array.isArray(thumbs) && typeof thumbs[0] === "string" ? thumbs[0] : null;
}

/** The chat's last-message fields taken from a message. */
export function lastMessageFields(message: ChatMessage): Partial<Chat> {
  let text: string;
  if (message.type === "poll") text = `\u{1F4CA} ${message.poll?.question ?? message.content ?? ""}`;
  else if (message.content) text = message.content;
  else if (message.type === "image") text = "previewPhoto";
  else if (message.type === "video") text = message.metadata?.round === true ? "previewVideoMessage" : "previewVideo";
  else if (message.type === "audio") text = "previewVoiceMessage";
  else if (message.type === "ticket") text = "previewTicket";
  else if (message.type === "object") text = "previewObject";
  else text = "previewAttachment";
  const media = message.type === "image" || message.type === "video";
  return {
    lastMessageText: text,
    lastMessageAt: message.createdAt,
    lastSenderId: String(message.senderId),
    lastMessageMediaType: media ? (message.type as "image" | "video") : null,
    lastMessageAttachmentUrl: media ? (message.attachmentUrls?.[0] ?? null) : null,
    lastMessageMiniThumb: media ? firstMiniThumb(message) : null,
  };
}

/** The tiny thumbnail as an image address: base64 JPEG unless it already is a data URL. */
export function miniThumbSrc(thumb: string | null | undefined): string | null {
  if (!thumb) return null;
  return thumb.startsWith("data:") ? thumb : `data:image/jpeg;base64,${thumb}`;
}

const STATUS_WORDS: Record<string, string> = {
  new: "Новая",
  in_progress: "В работе",
  inprogress: "В работе",
  done: "Выполнена",
  completed: "Выполнена",
  closed: "Выполнена",
  cancelled: "Отменена",
  canceled: "Отменена",
  paused: "Приостановлена",
};

/** A ticket card's status word; unknown values are shown as they came. */
export function ticketStatusWord(status: string): string {
  const key = status.toLowerCase().replace(/[\s-]+/g, "_");
  return STATUS_WORDS[key] ?? status;
}

export type DeliveryState = "failed" | "queued" | "sending" | "read" | "delivered" | "sent";

export function deliveryState(message: ChatMessage): DeliveryState {
  if (message.__failed) return "failed";
  if (message.__queued) return "queued";
  if (message.__pending) return "sending";
  const others = (list: string[] | undefined) => !!list?.some((id) => !sameUser(id, message.senderId));
  if (others(message.readBy)) return "read";
  if (others(message.deliveredBy)) return "delivered";
  return "sent";
}

function orderSeq(message: ChatMessage): number {
  if (message.__pending) return Number.MAX_SAFE_INTEGER;
  return typeof message.seq === "number" ? message.seq : 0;
}

/** Display order: by `createdAt`, then `seq`; pending messages last among equal times. */
export function compareMessages(a: ChatMessage, b: ChatMessage): number {
  const ta = Date.parse(a.createdAt);
  const tb = Date.parse(b.createdAt);
  if (ta !== tb) return (Number.isNaN(ta) ? 0 : ta) - (Number.isNaN(tb) ? 0 : tb);
  return orderSeq(a) - orderSeq(b);
}

/** A message without its local-only fields. */
export function withoutLocalFields(message: ChatMessage): ChatMessage {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(message)) if (!key.startsWith("__")) out[key] = value;
  return out as unknown as ChatMessage;
}

/** Muted counts only while `mutedUntil` is empty or in the future. */
export function isMuted(chat: Chat, now = Date.now()): boolean {
  if (!chat.muted) return false;
  if (!chat.mutedUntil) return true;
  const until = Date.parse(chat.mutedUntil);
  return Number.isNaN(until) || until > now;
}

export function isUnread(chat: Chat): boolean {
  return chat.unreadCount > 0 || !!chat.markedUnread;
}

export const MUTE_DURATIONS: ReadonlyArray<{ label: string; seconds: number | null }> = [
  { label: "1 час", seconds: 3600 },
  { label: "4 часа", seconds: 14400 },
  { label: "8 часов", seconds: 28800 },
  { label: "1 день", seconds: 86400 },
  { label: "3 дня", seconds: 259200 },
  { label: "Навсегда", seconds: null },
];

const pad = (n: number) => String(n).padStart(2, "0");

/** The last-seen words of a colleague. */
export function presenceWords(online: boolean, lastSeen: string | null | undefined, now = new Date()): string {
  if (online) return "в сети";
  const at = lastSeen ? new Date(lastSeen) : null;
  if (!at || Number.isNaN(at.getTime())) return "не в сети";
  const diff = now.getTime() - at.getTime();
  if (diff < 60_000) return "был(а) только что";
  if (diff < 3_600_000) return `был(а) ${Math.floor(diff / 60_000)} мин назад`;
  const time = `${pad(at.getHours())}:${pad(at.getMinutes())}`;
  const sameDay = (a: Date, b: Date) =>
    a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
  if (sameDay(at, now)) return `был(а) в ${time}`;
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(at, yesterday)) return `был(а) вчера в ${time}`;
  return `был(а) ${at.toLocaleDateString("ru-RU", { day: "numeric", month: "short" })}`;
}
