// What the appearance store needs of its surroundings, over the page's real client core: the
// account store (the user's id), localStorage, the realtime connection and the updates feed.
import { AccountStore } from "../../../core/accounts";
import { getRealtimeConnection, getUpdatesEngine } from "../../../core/realtime";
import { appearanceApi } from "./api";
import type { AppearanceDeps, KeyValue } from "./store";

function localStore(): KeyValue | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function corePlatform(): AppearanceDeps {
  const connection = getRealtimeConnection();
  const engine = getUpdatesEngine();
  return {
    api: appearanceApi,
    storage: localStore(),
    userId: () => {
      const id = AccountStore.snapshot().user?.id;
      return id === undefined || id === null ? null : String(id);
    },
    realtime: {
      start: () => connection.start(),
      on: (listener) => connection.on((frame) => listener(frame)),
      onConnection: (listener) => connection.onConnection(listener),
    },
    updates: {
      onUpdates: (listener) => engine.onUpdates(listener),
      supported: () => engine.supported,
    },
    onOnline: (listener) => {
      if (typeof window === "undefined") return () => undefined;
      window.addEventListener("online", listener);
      return () => window.removeEventListener("online", listener);
    },
  };
}
