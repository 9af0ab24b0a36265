// The page's one connection and one updates engine, built on first use over the HTTP client and
// the account store; they live until the page unloads.
import { AccountStore } from "../accounts";
import { apiClient, apiRequest } from "../api";
import { API_ROOT } from "../config";
import { RealtimeConnection } from "./connection";
import type { PollRequest } from "./long_poll";
import type { Frame, LongPollAnswer, SendAnswer } from "./types";
import { UpdatesEngine } from "./updates_engine";
import type { KeyValueStorage } from "./types";

/** "ws(s)://<API host>/ws": the API server's root with "http" turned into "ws". */
export function socketUrlFor(apiRoot: string): string {
  return `${apiRoot.replace(/\/+$/, "").replace(/^http/, "ws")}/ws`;
}

function signedOut(): Error {
  return new Error("signed out");
}

function poll(request: PollRequest, signal: AbortSignal): Promise<LongPollAnswer> {
  if (!AccountStore.snapshot().accessToken) return Promise.reject(signedOut());
  return apiClient.get<LongPollAnswer>(
    "/updates/poll",
    { pts: request.pts ?? undefined, timeout: request.timeout, session: request.session },
    signal,
  );
}

function sendEvent(frame: Frame, session: string): Promise<SendAnswer> {
  if (!AccountStore.snapshot().accessToken) return Promise.reject(signedOut());
  return apiRequest<SendAnswer>("/updates/events", { method: "POST", query: { session }, body: frame });
}

let connection: RealtimeConnection | null = null;
let engine: UpdatesEngine | null = null;
let chatStorage: (() => KeyValueStorage | null) | null = null;
let chatCacheStarter: (() => void) | null = null;

export function getRealtimeConnection(): RealtimeConnection {
  connection ??= new RealtimeConnection({
    accounts: AccountStore,
    socketUrl: socketUrlFor(API_ROOT),
    poll,
    sendEvent,
  });
  return connection;
}

/**
 * Lets the chat module hand over its storage (sealed while the app lock is on) and its device
 * cache before the engine starts.
 */
export function configureChatFeed(options: {
  storage?: () => KeyValueStorage | null;
  startChatCache?: () => void;
}): void {
  if (options.storage) chatStorage = options.storage;
  if (options.startChatCache) chatCacheStarter = options.startChatCache;
}

export function getUpdatesEngine(): UpdatesEngine {
  engine ??= new UpdatesEngine({
    connection: getRealtimeConnection(),
    accounts: AccountStore,
    get: (path, query) => apiClient.get(path, query),
    storage: () => (chatStorage ? chatStorage() : typeof localStorage === "undefined" ? null : localStorage),
    startChatCache: () => chatCacheStarter?.(),
  });
  return engine;
}
