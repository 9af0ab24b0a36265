// What the ticket module needs of its surroundings (`TicketsPlatform`), and that platform over the
// real client core of the page: the account store, the device cache, the capability snapshot and
// the realtime connection. module.ts builds the module over it; tests hand it fakes instead.
import { AccountStore } from "../../core/accounts";
import { capabilities } from "../../core/cabinet";
import { CACHE_DATABASES, OfflineCache, accountKey, onPageHide, savedAccountKey } from "../../core/cache";
import { getRealtimeConnection } from "../../core/realtime";
import type { TicketOutboxDeps } from "./outbox";
import type { RealtimeFrame, TicketStoreDeps } from "./store";

export interface TicketsPlatform extends Omit<TicketStoreDeps, "api"> {
  accounts: TicketStoreDeps["accounts"] & TicketOutboxDeps["accounts"];
  storage: Storage | null;
}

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
