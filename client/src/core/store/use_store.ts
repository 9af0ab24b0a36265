import { useCallback, useSyncExternalStore } from "react";

// Anything with getState/subscribe binds: ObservableStore, and the account store's adapter.
export interface Subscribable<S> {
  getState(): S;
  subscribe(listener: () => void): () => void;
}

/**
 * Binds a view to a store through a selector. The view redraws when the selected value changes
 * by identity, so the selector must return a stored object or a plain value.
 */
export function useStore<S, T>(store: Subscribable<S>, selector: (state: S) => T): T {
  const subscribe = useCallback((onChange: () => void) => store.subscribe(onChange), [store]);
  const read = () => selector(store.getState());
  return useSyncExternalStore(subscribe, read, read);
}
