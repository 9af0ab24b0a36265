// The ticket module over the real client core of the page: the account store, the device cache,
// the capability snapshot and the realtime connection.
import { AccountStore } from "../../core/accounts";
import { capabilities } from "../../core/cabinet";
import { CACHE_DATABASES, OfflineCache, accountKey, onPageHide, savedAccountKey } from "../../core/cache";
import { getRealtimeConnection } from "../../core/realtime";
import type { TicketsPlatform } from "./module";
import type { RealtimeFrame } from "./store";

function localStore(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function corePlatform(): TicketsPlatform {
  const cache = new OfflineCache(CACHE_DATABASES.tickets);
  const connection = getRealtimeConnection();
  return {
    accounts: {
      accountKey: () => accountKey(),
      savedAccountKey: () => savedAccountKey(),
      watch: (onChange) => void cache.watch(onChange),
      user: () => {
        const user = AccountStore.snapshot().user;
        if (!user) return null;
        return { id: String(user.id), name: typeof user.name === "string" ? user.name : null };
      },
    },
    cache: {
      read: (key) => cache.read(key),
      write: async (key, value) => {
        await cache.write([[key, value]]);
      },
    },
    capabilities: {
      get: () => capabilities.snapshot(),
      subscribe: (listener) => capabilities.subscribe(listener),
    },
    realtime: {
      start: () => connection.start(),
      on: (listener) => connection.on((frame) => listener(frame as RealtimeFrame)),
      onConnection: (listener) => connection.onConnection(listener),
      onWake: (listener) => connection.onWake(listener),
    },
    onPageHide: (listener) => void onPageHide(listener),
    storage: localStore(),
  };
}
