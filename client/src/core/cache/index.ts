export { OfflineCache, ENTRIES_STORE, transactionDone } from "./offline_cache";
export { accountKey, savedAccountKey, savedAccountIdsSignature } from "./account_key";
export { onPageHide } from "./page_hide";
export { CacheWriteScheduler } from "./write_scheduler";
export type { CacheFlush, CacheWriter } from "./write_scheduler";
export { CACHE_DATABASES, DEVICE_KEYS, ACCOUNT_CACHE_PREFIX } from "./keys";
export { readJson, readText, removeKey, writeJson, writeText } from "./storage";
export type { StorageKind } from "./storage";
