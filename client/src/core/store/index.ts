export { ObservableStore } from "./observable_store";
export type { Listener, StateUpdate } from "./observable_store";
export { useStore } from "./use_store";
export type { Subscribable } from "./use_store";
export { Generation } from "./generation";
export { SyncLoop, doublingBackoff } from "./sync_loop";
export type { SyncLoopOptions, SyncRunResult } from "./sync_loop";
export { AccountScope, accountEntryKey } from "./account_scope";
