import { AccountStore } from "../accounts/account_store";
import type { AccountSnapshot } from "../accounts/types";

function userId(snapshot: AccountSnapshot): string | null {
  const id = snapshot.user?.id;
  if (typeof id === "string" && id !== "") return id;
  if (typeof id === "number") return String(id);
  return null;
}

/** "<user id>:<company>" of the signed-in account; null without a user id and access token. */
export function accountKey(snapshot: AccountSnapshot = AccountStore.snapshot()): string | null {
  const id = userId(snapshot);
  if (id === null || !snapshot.accessToken) return null;
  return `${id}:${snapshot.company ?? ""}`;
}

/**
 * The account key when it names a saved session. Caches write only under it, so a support
 * session (whose account is not saved) leaves nothing on the device.
 */
export function savedAccountKey(snapshot: AccountSnapshot = AccountStore.snapshot()): string | null {
  if (snapshot.impersonated) return null;
  const key = accountKey(snapshot);
  return key !== null && snapshot.saved.sessions.some((s) => s.id === key) ? key : null;
}

/** The ids of the saved sessions, sorted and joined: the same set always gives the same text. */
export function savedAccountIdsSignature(snapshot: AccountSnapshot = AccountStore.snapshot()): string {
  return [...new Set(snapshot.saved.sessions.map((s) => s.id))].sort().join("|");
}
