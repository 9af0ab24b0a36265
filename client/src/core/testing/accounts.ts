import { vi } from "vitest";
import { AccountStore } from "../accounts/account_store";
import { setPageEffects } from "../accounts/page";
import type { SessionRecord } from "../accounts/types";

export function session(userId: string, company: string | null, tokens = `t-${userId}-${company}`): SessionRecord {
  return {
    id: `${userId}:${company ?? ""}`,
    accessToken: `access-${tokens}`,
    refreshToken: `refresh-${tokens}`,
    user: { id: userId, name: `User ${userId}`, avatarUrl: null },
    company,
    scope: null,
  };
}

/** Writes the saved accounts and reloads the account store as a new page would. */
export function signIn(sessions: SessionRecord[], activeId: string | null = sessions[0]?.id ?? null): void {
  localStorage.setItem("orvex-auth-v2", JSON.stringify({ sessions, activeId }));
  AccountStore.reload();
}

/** Records page loads and tab closing instead of navigating. */
export function recordPage() {
  const loads: string[] = [];
  const addresses: string[] = [];
  const closeTab = vi.fn();
  const restore = setPageEffects({
    load: (url) => loads.push(url),
    closeTab,
    replaceAddress: (url) => addresses.push(url),
  });
  return { loads, addresses, closeTab, restore };
}

export function resetDevice(): void {
  localStorage.clear();
  sessionStorage.clear();
  AccountStore.reload();
}
