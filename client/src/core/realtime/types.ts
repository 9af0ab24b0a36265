// Shapes of the realtime channel: frames in both directions and the ordered chat updates feed.

/** A JSON frame of the realtime channel; `event` names it. */
export interface Frame {
  event: string;
  [field: string]: unknown;
}

export type RecordMap = Record<string, unknown>;

/** One entry of the ordered chat updates feed. `pts` is the number held after applying it. */
export interface Update {
  kind: string;
  chatId: string;
  messageId?: string;
  pts: number;
  ptsCount: number;
  payload?: Record<string, unknown>;
}

export interface Draft {
  text?: string;
  replyToId?: string | null;
  [field: string]: unknown;
}

/** What `onUpdates` listeners get: contiguous updates with the records they name. */
export interface UpdateBatch {
  updates: Update[];
  messages: RecordMap;
  chats: RecordMap;
  drafts: Record<string, Draft>;
}

export interface FeedState {
  pts: number;
  date?: string;
}

export type BoxMap = Record<string, number>;

export interface StateAnswer {
  pts: number;
  boxes?: BoxMap;
}

export interface DifferenceAnswer {
  updates?: Update[];
  messages?: RecordMap;
  chats?: RecordMap;
  drafts?: Record<string, Draft>;
  state?: FeedState;
  slice?: boolean;
  tooLong?: boolean;
  boxes?: BoxMap;
  /** Per-chat difference only: seconds until the next poll. */
  timeout?: number;
}

export interface LongPollAnswer extends DifferenceAnswer {
  events?: Frame[];
}

export interface SendAnswer {
  events?: Frame[];
}

export type Transport = "ws" | "http";

export interface ConnectionState {
  connected: boolean;
  transport: Transport | null;
}

/** The key-value storage the engine keeps its numbers in (localStorage unless the app lock is on). */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The part of the account snapshot the channel reads. */
export interface AccountView {
  accessToken: string | null;
  user: { id?: unknown } | null;
  company: string | null;
}

export interface AccountSource {
  snapshot(): AccountView;
  subscribe(listener: () => void): () => void;
  /** Renews the session: true renewed, false cannot be renewed (the account store's `refresh`). */
  refresh?(): Promise<boolean>;
  /** Signs the active account out of this device, which leads to the sign-in page. */
  signOutCurrent?(): Promise<void>;
}

export function emptyBatch(): UpdateBatch {
  return { updates: [], messages: {}, chats: {}, drafts: {} };
}

/** "<user id>:<company>", or "" when nobody is signed in. */
export function accountKeyOf(view: AccountView): string {
  const id = view.user?.id;
  if (id === undefined || id === null || id === "") return "";
  return `${String(id)}:${view.company ?? ""}`;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A frame sent as JSON text (a socket message), or null for anything else. */
export function readFrameText(data: unknown): Frame | null {
  if (typeof data !== "string") return null;
  try {
    const frame: unknown = JSON.parse(data);
    return isRecord(frame) && typeof frame.event === "string" ? (frame as Frame) : null;
  } catch {
    return null;
  }
}
