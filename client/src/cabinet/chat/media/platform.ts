// The media loader over the page's real core: fetch, the account store's token and renewal,
// the account's Cache Storage names, the parts switch, and the events that retry waiting files
// (the browser coming online, the realtime channel reconnecting or waking).
import { AccountStore } from "../../../core/accounts";
import { DEVICE_KEYS, readText } from "../../../core/cache";
import { API_BASE, CHAT_MEDIA_PARTS } from "../../../core/config";
import { getRealtimeConnection } from "../../../core/realtime";
import type { MediaLoader, MediaLoaderDeps } from "./loader";

/** The build setting, or localStorage "orvex-chat-parts" = "1". */
export function mediaPartsOn(): boolean {
  return CHAT_MEDIA_PARTS || readText(DEVICE_KEYS.uploads.chatParts) === "1";
}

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

/** Waiting files are tried again at once when the browser or the realtime channel comes back. */
export function wireRetries(loader: MediaLoader): () => void {
  const online = () => loader.retryWaiting();
  if (typeof window !== "undefined") window.addEventListener("online", online);
  const connection = getRealtimeConnection();
  let connectedBefore = connection.connected;
  const offConnection = connection.onConnection((connected) => {
    // The first connect is not a reconnect: nothing waited on it.
    if (connected && connectedBefore) loader.retryWaiting();
    if (connected) connectedBefore = true;
  });
  const offWake = connection.onWake(() => loader.retryWaiting());
  return () => {
    if (typeof window !== "undefined") window.removeEventListener("online", online);
    offConnection();
    offWake();
  };
}
