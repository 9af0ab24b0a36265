// The chat cache "orvex-chat-cache": per account the chat list ("|chats", at most 200), the ids
// of the chats whose messages are kept, most recent first ("|order", at most 30), and the last 50
// messages of each of them ("|m|<chat id>"). Puts are collected per account and written in one
// transaction 5 s after the last put, or at once when the page hides. Entries of accounts that
// are no longer saved on the device are deleted whenever the saved sessions change.
import { CACHE_DATABASES, OfflineCache, onPageHide, savedAccountKey } from "../../core/cache";
import { compareMessages, withoutLocalFields, type Chat, type ChatMessage } from "./model";

export const CACHE_LIMITS = { chats: 200, order: 30, messages: 50 } as const;
export const CACHE_DELAY_MS = 5_000;

export interface ChatCacheStore {
  read<T = unknown>(key: string): Promise<T | undefined>;
  write(entries: Iterable<readonly [string, unknown]>, deletes?: Iterable<string>): Promise<boolean>;
  prune(savedIds: Iterable<string>): Promise<void>;
  watch?(onAccountChange: (key: string | null) => void): () => void;
}

interface Pending {
  key: string;
  chats: Chat[] | null;
  messages: Map<string, ChatMessage[]>;
}

/** Messages as the cache keeps them: no local-only fields, no pending or failed ones, the last 50. */
export function cacheableMessages(list: readonly ChatMessage[]): ChatMessage[] {
  return list
    .filter((m) => !m.__pending && !m.__failed && !m.__queued && !m.isDeleted)
    .sort(compareMessages)
    .slice(-CACHE_LIMITS.messages)
    .map(withoutLocalFields);
}

export class ChatCache {
  private pending: Pending | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private order = new Map<string, string[]>();
  private started = false;
  private account: string | null = null;

  constructor(
    private readonly store: ChatCacheStore = new OfflineCache(CACHE_DATABASES.chat),
    private readonly currentKey: () => string | null = () => savedAccountKey(),
    private readonly delayMs = CACHE_DELAY_MS,
  ) {}

  /** Follows the account (dropping another account's unsaved puts) and flushes on page hide. */
  start(): void {
    if (this.started) return;
    this.started = true;
    this.store.watch?.((key) => {
      if (key !== this.account) this.drop();
      this.account = key;
    });
    onPageHide(() => void this.flush());
  }

  async chats(): Promise<Chat[] | null> {
    const key = this.currentKey();
    if (!key) return null;
    const list = await this.store.read<Chat[]>(`${key}|chats`);
    return Array.isArray(list) ? list : null;
  }

  async messages(chatId: string): Promise<ChatMessage[]> {
    const key = this.currentKey();
    if (!key) return [];
    const list = await this.store.read<ChatMessage[]>(`${key}|m|${chatId}`);
    return Array.isArray(list) ? list : [];
  }

  putChats(list: readonly Chat[]): void {
    const p = this.bind();
    if (!p) return;
    p.chats = list.slice(0, CACHE_LIMITS.chats);
    this.schedule();
  }

  putMessages(chatId: string, list: readonly ChatMessage[]): void {
    const p = this.bind();
    if (!p) return;
    p.messages.delete(chatId); // the latest put counts as the most recent
    p.messages.set(chatId, cacheableMessages(list));
    this.schedule();
  }

  /** Writes the collected puts now, if they still belong to the current account. */
  async flush(): Promise<boolean> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const p = this.pending;
    this.pending = null;
    if (!p || p.key !== this.currentKey()) return false;
    const entries: Array<readonly [string, unknown]> = [];
    const deletes: string[] = [];
    if (p.chats) entries.push([`${p.key}|chats`, p.chats]);
    if (p.messages.size > 0) {
      const before = this.order.get(p.key) ?? (await this.store.read<string[]>(`${p.key}|order`)) ?? [];
      const written = [...p.messages.keys()].reverse();
      const merged = [...written, ...before.filter((id) => !p.messages.has(id))];
      const kept = merged.slice(0, CACHE_LIMITS.order);
      for (const id of merged.slice(CACHE_LIMITS.order)) deletes.push(`${p.key}|m|${id}`);
      for (const [id, list] of p.messages) if (kept.includes(id)) entries.push([`${p.key}|m|${id}`, list]);
      entries.push([`${p.key}|order`, kept]);
      this.order.set(p.key, kept);
    }
    return this.store.write(entries, deletes);
  }

  /** Forgets unsaved puts. */
  drop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pending = null;
  }

  /** Deletes every entry of every account. */
  async wipeAll(): Promise<void> {
    this.drop();
    this.order.clear();
    await this.store.prune([]);
  }

  private bind(): Pending | null {
    const key = this.currentKey();
    if (!key) return null;
    if (!this.pending || this.pending.key !== key) this.pending = { key, chats: null, messages: new Map() };
    return this.pending;
  }

  private schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), this.delayMs);
  }
}

/** The page's one chat cache. */
export const chatCache = new ChatCache();
