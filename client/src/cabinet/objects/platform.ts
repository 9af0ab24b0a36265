// What the objects module needs of its surroundings (`ObjectsPlatform`), and that platform over
// the real client core of the page: the account store, the register's device cache and the
// page's rights.
// module.ts builds the module over it; tests hand it fakes instead.
import { capabilities, type RightsSource } from "../../core/cabinet";
import { CACHE_DATABASES, OfflineCache, accountKey, savedAccountKey, type LastAnswerDeps } from "../../core/cache";

export interface ObjectsPlatform extends LastAnswerDeps {
  /** The rights the register's screens draw under. */
  rights: RightsSource;
}

export function corePlatform(): ObjectsPlatform {
  const cache = new OfflineCache(CACHE_DATABASES.objects);
  // Entries of accounts removed from the device go when the cache sees the change.
  void cache.watch(() => undefined);
  return {
    rights: { get: () => capabilities.snapshot(), subscribe: (listener) => capabilities.subscribe(listener) },
    accounts: { accountKey: () => accountKey(), savedAccountKey: () => savedAccountKey() },
    cache: {
      read: (key) => cache.read(key),
      write: async (key, value) => {
        await cache.write([[key, value]]);
      },
    },
  };
}
