// What the objects module needs of its surroundings (`ObjectsPlatform`), and that platform over
// the real client core of the page: the account store and the register's device cache.
// module.ts builds the module over it; tests hand it fakes instead.
import { CACHE_DATABASES, OfflineCache, accountKey, savedAccountKey, type LastAnswerDeps } from "../../core/cache";

export type ObjectsPlatform = LastAnswerDeps;

export function corePlatform(): ObjectsPlatform {
  const cache = new OfflineCache(CACHE_DATABASES.objects);
  // Entries of accounts removed from the device go when the cache sees the change.
  void cache.watch(() => undefined);
  return {
    accounts: { accountKey: () => accountKey(), savedAccountKey: () => savedAccountKey() },
    cache: {
      read: (key) => cache.read(key),
      write: async (key, value) => {
        await cache.write([[key, value]]);
      },
    },
  };
}
