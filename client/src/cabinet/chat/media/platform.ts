// The media loader over the page's real core: fetch, the account store's token and renewal,
// the account's Cache Storage names, the parts switch, and the events that retry waiting files
// (the browser coming online, the realtime channel reconnecting or waking).
import { AccountStore } from "../../../core/accounts";
import { mediaPartsOn } from "../../../core/api";
import { API_BASE } from "../../../core/config";
import { getRealtimeConnection } from "../../../core/realtime";
import type { MediaLoader, MediaLoaderDeps } from "./loader";

export { mediaPartsOn };

export function coreMediaDeps(): MediaLoaderDeps {
  return {
    fetch: (url, init) => fetch(url, init),
    token: () => AccountStore.snapshot().accessToken,
    renew: () => AccountStore.refresh(),
    caches: () => (typeof caches === "undefined" || !caches ? null : caches),
    // Undefined under an operator's support session: nothing of a viewed company goes to disk.
    cacheName: (suffix) => (AccountStore.snapshot().impersonated ? undefined : AccountStore.accountCacheName(suffix)),
    partsOn: mediaPartsOn,
    now: () => Date.now(),
    baseUrl: () => (typeof location === "undefined" ? undefined : location.href),
    createUrl: (blob) => URL.createObjectURL(blob),
    revokeUrl: (url) => URL.revokeObjectURL(url),
    log: (...args) => console.info(...args),
    ownFile: (key) => key.startsWith(`${API_BASE}/files/`),
  };
}

/** What tells the loader that the network is back. */
export interface RetrySources {
  readonly connected: boolean;
  onConnection(listener: (connected: boolean) => void): () => void;
  onWake(listener: () => void): () => void;
  /** Where the browser's "online" is heard (the window). */
  events: EventTarget | null;
}

export function pageRetrySources(): RetrySources {
  const connection = getRealtimeConnection();
  return {
    get connected() {
      return connection.connected;
    },
    onConnection: (listener) => connection.onConnection(listener),
    onWake: (listener) => connection.onWake(listener),
    events: typeof window === "undefined" ? null : window,
  };
}

/** Waiting files are tried again at once when the browser or the realtime channel comes back. */
export function wireRetries(loader: MediaLoader, sources: RetrySources = pageRetrySources()): () => void {
  const online = () => loader.retryWaiting();
  sources.events?.addEventListener("online", online);
  let connectedBefore = sources.connected;
  const offConnection = sources.onConnection((connected) => {
    // The first connect is not a reconnect: nothing waited on it.
    if (connected && connectedBefore) loader.retryWaiting();
    if (connected) connectedBefore = true;
  });
  const offWake = sources.onWake(() => loader.retryWaiting());
  return () => {
    sources.events?.removeEventListener("online", online);
    offConnection();
    offWake();
  };
}
