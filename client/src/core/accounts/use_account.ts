import { useStore } from "../store/use_store";
import { AccountStore } from "./account_store";
import type { AccountSnapshot } from "./types";

/** Binds a view to the account store through a selector. */
export function useAccount<T>(selector: (snapshot: AccountSnapshot) => T): T {
  return useStore(AccountStore, selector);
}
