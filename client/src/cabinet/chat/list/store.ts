// The chat list: shown from the chat cache at once, then loaded, then kept current by the
// updates feed (the reducer), with single chats fetched in 300 ms windows and the whole list
// reloaded on a reset. Without the feed (a server that does not number updates) the list reloads
// every 15 s and on every "message_"/"chat_" frame. List actions apply locally first, then go to
// the server; a failure reloads the list (muting changes the chat only after it succeeded).
import { isAbortError, NetError } from "../../../core/api";
import { DEVICE_KEYS } from "../../../core/cache";
import type { Frame, UpdateBatch } from "../../../core/realtime";
import { ObservableStore } from "../../../core/store";
import type { ChatApi, PresenceMap } from "../api";
import { isSystemChat, peerOf, pinLimitText, PIN_LIMIT, SAVED_TITLE, type Chat } from "../model";
import type { ReceiptSender } from "../receipts";
import { reduceBatch } from "./reducer";

export const REFETCH_DELAY_MS = 300;
export const LEGACY_RELOAD_MS = 15_000;
export const PRESENCE_EVERY_MS = 30_000;
export const ARCHIVE_KEY = DEVICE_KEYS.chat.archive;
export const CHAT_PATCH_EVENT = "orvex:chat-patch";
export const LOAD_FAILED = "Не удалось загрузить чаты.";

export interface ArchiveRow {
  minimized: boolean;
  hidden: boolean;
}

export interface ChatListState {
  chats: Chat[];
  loaded: boolean;
  loading: boolean;
  error: string | null;
  presence: PresenceMap;
  archive: ArchiveRow;
  /** The pin limit dialog's title while it shows. */
  limitDialog: string | null;
}

export interface ChatFeed {
  start(): void;
  onUpdates(listener: (batch: UpdateBatch) => void): () => void;
  onReset(listener: () => void): () => void;
  support: { getState(): { supported: boolean | null }; subscribe(listener: () => void): () => void };
}

export interface ChatFrames {
  on(listener: (frame: Frame) => void): () => void;
}

export interface ChatListDeps {
  api: Pick<
    ChatApi,
    | "list"
    | "get"
    | "messages"
    | "markUnread"
    | "pin"
    | "reorderPins"
    | "archive"
    | "mute"
    | "saved"
    | "remove"
    | "presence"
  >;
  cache: { chats(): Promise<Chat[] | null>; putChats(list: readonly Chat[]): void };
  feed: ChatFeed;
  frames: ChatFrames;
  receipts: Pick<ReceiptSender, "send">;
  me: () => string | null;
  storage?: () => Storage | null;
}

function readArchive(storage: Storage | null): ArchiveRow {
  try {
    const raw = JSON.parse(storage?.getItem(ARCHIVE_KEY) ?? "null") as Partial<ArchiveRow> | null;
    return { minimized: raw?.minimized === true, hidden: raw?.hidden === true };
  } catch {
    return { minimized: false, hidden: false };
  }
}

const messageText = (error: unknown) => (error instanceof NetError && error.message ? error.message : LOAD_FAILED);
const accepted = (chat: Chat) => !isSystemChat(chat);

export class ChatListStore {
  readonly state: ObservableStore<ChatListState>;
  /** Chats left out of the list (the system account's): never fetched again. */
  private readonly excluded = new Set<string>();
  private readonly wanted = new Set<string>();
  private refetchTimer: ReturnType<typeof setTimeout> | null = null;
  private legacyTimer: ReturnType<typeof setInterval> | null = null;
  private presenceTimer: ReturnType<typeof setInterval> | null = null;
  private started = false;
  private generation = 0;

  constructor(private readonly deps: ChatListDeps) {
    this.state = new ObservableStore<ChatListState>({
      chats: [],
      loaded: false,
      loading: false,
      error: null,
      presence: {},
      archive: readArchive(this.storage()),
      limitDialog: null,
    });
  }

  private storage(): Storage | null {
    if (this.deps.storage) return this.deps.storage();
    return typeof localStorage === "undefined" ? null : localStorage;
  }

  get chats(): Chat[] {
    return this.state.getState().chats;
  }

  start(): void {
    if (this.started) return;
    this.started = true;
    void this.deps.cache.chats().then((cached) => {
      const s = this.state.getState();
      if (cached && !s.loaded && s.chats.length === 0) this.set(cached.filter(accepted), false);
    });
    void this.load();
    this.deps.feed.start();
    this.deps.feed.onUpdates((batch) => this.apply(batch));
    this.deps.feed.onReset(() => void this.load());
    this.deps.frames.on((frame) => this.onFrame(frame));
    const followSupport = () => {
      const legacy = this.deps.feed.support.getState().supported === false;
      if (legacy && this.legacyTimer === null) this.legacyTimer = setInterval(() => void this.load(), LEGACY_RELOAD_MS);
      if (!legacy && this.legacyTimer !== null) {
        clearInterval(this.legacyTimer);
        this.legacyTimer = null;
      }
    };
    this.deps.feed.support.subscribe(followSupport);
    followSupport();
    if (typeof window !== "undefined") {
      window.addEventListener(CHAT_PATCH_EVENT, (event) => {
        const detail = (event as CustomEvent<{ id?: unknown; patch?: Partial<Chat> }>).detail;
        if (detail && detail.id !== undefined && detail.patch) this.patch(String(detail.id), detail.patch);
      });
    }
    this.presenceTimer = setInterval(() => void this.refreshPresence(), PRESENCE_EVERY_MS);
  }

  /** GET "/chats"; a failure keeps the list that is shown. */
  async load(): Promise<void> {
    const generation = ++this.generation;
    this.state.setState({ loading: true });
    try {
      const list = await this.deps.api.list();
      if (generation !== this.generation) return;
      const shown: Chat[] = [];
      for (const chat of list) {
        if (accepted(chat)) shown.push(chat);
        else this.excluded.add(chat.id);
      }
      this.state.setState({ loading: false, loaded: true, error: null });
      this.set(shown);
      void this.refreshPresence();
    } catch (error) {
      if (generation !== this.generation || isAbortError(error)) return;
      this.state.setState({ loading: false, error: messageText(error) });
    }
  }

  /** One batch of the feed through the reducer. */
  apply(batch: UpdateBatch): void {
    const result = reduceBatch(this.chats, batch, this.deps.me(), this.excluded, accepted);
    for (const id of result.excluded) this.excluded.add(id);
    if (result.changed) this.set(result.chats);
    for (const id of result.refetch) this.wanted.add(id);
    if (this.wanted.size > 0 && this.refetchTimer === null)
      this.refetchTimer = setTimeout(() => void this.refetch(), REFETCH_DELAY_MS);
  }

  private async refetch(): Promise<void> {
    this.refetchTimer = null;
    const ids = [...this.wanted];
    this.wanted.clear();
    for (const id of ids) {
      if (this.excluded.has(id)) continue;
      try {
        const chat = await this.deps.api.get(id);
        if (!accepted(chat)) {
          // Left out of the list, and remembered so its messages do not fetch it again.
          this.excluded.add(id);
          this.set(this.chats.filter((c) => c.id !== id));
          continue;
        }
        const list = this.chats;
        const at = list.findIndex((c) => c.id === id);
        this.set(at < 0 ? [...list, chat] : list.map((c, i) => (i === at ? chat : c)));
      } catch (error) {
        const status = error instanceof NetError ? error.status : 0;
        if (status === 403 || status === 404) this.set(this.chats.filter((c) => c.id !== id));
      }
    }
  }

  private onFrame(frame: Frame): void {
    const event = typeof frame.event === "string" ? frame.event : "";
    if (event === "presence_update") {
      const p = (frame.payload && typeof frame.payload === "object" ? frame.payload : frame) as Record<string, unknown>;
      const id = p.user_id ?? p.userId;
      if (id === undefined || id === null) return;
      const online = typeof p.online === "boolean" ? p.online : typeof p.is_online === "boolean" ? p.is_online : null;
      const lastSeen = (p.last_seen ?? p.lastSeen) as string | undefined;
      const key = String(id);
      const before = this.state.getState().presence[key];
      this.state.setState((s) => ({
        presence: {
          ...s.presence,
          [key]: { online: online ?? before?.online ?? false, lastSeen: lastSeen ?? before?.lastSeen ?? null },
        },
      }));
      return;
    }
    if (this.deps.feed.support.getState().supported !== false) return;
    if (event.startsWith("message_") || event.startsWith("chat_")) void this.load();
  }

  /** Presence of the other participants of direct chats. */
  async refreshPresence(): Promise<void> {
    const me = this.deps.me();
    const ids = new Set<string>();
    for (const chat of this.chats) {
      const peer = peerOf(chat, me);
      if (peer) ids.add(peer.userId);
    }
    if (ids.size === 0) return;
    try {
      const presence = await this.deps.api.presence([...ids]);
      this.state.setState((s) => ({ presence: { ...s.presence, ...presence } }));
    } catch {
      // the marks stay as they were
    }
  }

  patch(id: string, patch: Partial<Chat>): void {
    if (!this.chats.some((c) => c.id === id)) return;
    this.set(this.chats.map((c) => (c.id === id ? { ...c, ...patch, id } : c)));
  }

  // ----- list actions -----

  /** Pins or unpins in the main or archive list; false when the limit dialog showed. */
  async togglePin(id: string): Promise<boolean> {
    const chat = this.chats.find((c) => c.id === id);
    if (!chat) return false;
    const pinning = !chat.pinned;
    const sameList = this.chats.filter((c) => !!c.archived === !!chat.archived && c.pinned);
    if (pinning && sameList.length >= PIN_LIMIT) {
      this.state.setState({ limitDialog: pinLimitText() });
      return false;
    }
    this.patch(id, { pinned: pinning, pinOrder: pinning ? Number.MAX_SAFE_INTEGER : null });
    try {
      const order = await this.deps.api.pin(id, pinning);
      this.applyPinOrder(order, !!chat.archived);
      return true;
    } catch (error) {
      if (error instanceof NetError && error.status === 409) this.state.setState({ limitDialog: pinLimitText() });
      void this.load();
      return false;
    }
  }

  async reorderPins(ids: string[], archived: boolean): Promise<void> {
    this.applyPinOrder(ids, archived);
    try {
      this.applyPinOrder(await this.deps.api.reorderPins(ids, archived), archived);
    } catch (error) {
      if (error instanceof NetError && error.status === 409) this.state.setState({ limitDialog: pinLimitText() });
      void this.load();
    }
  }

  private applyPinOrder(order: string[], archived: boolean): void {
    const place = new Map(order.map((id, i) => [id, i + 1]));
    this.set(
      this.chats.map((c) => {
        if (!!c.archived !== archived) return c;
        const at = place.get(c.id);
        return at ? { ...c, pinned: true, pinOrder: at } : c.pinned ? { ...c, pinned: false, pinOrder: null } : c;
      }),
    );
  }

  closeLimitDialog(): void {
    this.state.setState({ limitDialog: null });
  }

  async setArchived(id: string, archived: boolean): Promise<void> {
    this.patch(id, { archived, pinned: false, pinOrder: null });
    try {
      await this.deps.api.archive(id, archived);
    } catch {
      void this.load();
    }
  }

  /** `seconds` null mutes with no end; `muted` false unmutes. Failures are silent. */
  async mute(id: string, muted: boolean, seconds: number | null = null, now = Date.now()): Promise<void> {
    const mutedUntil = muted && seconds !== null ? new Date(now + seconds * 1000).toISOString() : null;
    try {
      await this.deps.api.mute(id, muted, mutedUntil);
      this.patch(id, { muted, mutedUntil });
    } catch {
      // silent: the chat stays as it was
    }
  }

  async markRead(id: string): Promise<void> {
    const chat = this.chats.find((c) => c.id === id);
    if (!chat) return;
    try {
      if (chat.unreadCount > 0) {
        const [newest] = await this.deps.api.messages(id, { limit: 1 });
        if (newest) this.deps.receipts.send("read", id, newest.id, newest.createdAt);
      } else if (chat.markedUnread) {
        await this.deps.api.markUnread(id, false);
      }
      this.patch(id, { unreadCount: 0, markedUnread: false });
    } catch {
      void this.load();
    }
  }

  /** Opening a chat marked unread clears the mark, here and on the server (failures ignored). */
  opened(id: string): void {
    const chat = this.chats.find((c) => c.id === id);
    if (!chat?.markedUnread) return;
    this.patch(id, { markedUnread: false });
    this.deps.api.markUnread(id, false).catch(() => undefined);
  }

  async markUnread(id: string): Promise<void> {
    this.patch(id, { markedUnread: true });
    try {
      await this.deps.api.markUnread(id, true);
    } catch {
      void this.load();
    }
  }

  /** The saved-messages chat, put at the top of the list when missing. */
  async openSaved(): Promise<Chat | null> {
    try {
      const chat = { ...(await this.deps.api.saved()), title: SAVED_TITLE };
      if (!this.chats.some((c) => c.id === chat.id)) this.set([chat, ...this.chats]);
      return chat;
    } catch {
      void this.load();
      return null;
    }
  }

  async remove(id: string): Promise<void> {
    try {
      await this.deps.api.remove(id);
      this.set(this.chats.filter((c) => c.id !== id));
    } catch {
      void this.load();
    }
  }

  /** Adds a chat opened from the colleague search. */
  add(chat: Chat): void {
    if (!accepted(chat) || this.chats.some((c) => c.id === chat.id)) return;
    this.set([...this.chats, chat]);
  }

  setArchiveRow(row: Partial<ArchiveRow>): void {
    const archive = { ...this.state.getState().archive, ...row };
    this.state.setState({ archive });
    try {
      this.storage()?.setItem(ARCHIVE_KEY, JSON.stringify(archive));
    } catch {
      // kept for this page only
    }
  }

  private set(chats: Chat[], cache = true): void {
    this.state.setState({ chats });
    if (cache && !this.state.getState().loading) this.deps.cache.putChats(chats);
  }

  /** Stops the timers (tests). */
  dispose(): void {
    if (this.refetchTimer !== null) clearTimeout(this.refetchTimer);
    if (this.legacyTimer !== null) clearInterval(this.legacyTimer);
    if (this.presenceTimer !== null) clearInterval(this.presenceTimer);
  }
}
