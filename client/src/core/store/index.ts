export { ObservableStore } from "./observable_store";
export type { Listener, StateUpdate } from "./observable_store";
export { useStore } from "./use_store";
export type { Subscribable } from "./use_store";
