// The saved accounts on the device: records read back from storage (migrating older keys), the
// support session, and the snapshot the store publishes.
import { DEVICE_KEYS } from "../cache/keys";
import { readJson, readText, removeKey, writeJson, writeText } from "../cache/storage";
import type {
  AccountEntry,
  AccountSnapshot,
  AccountUser,
  SavedState,
  SessionRecord,
  SessionScope,
  SupportSession,
} from "./types";

const KEYS = DEVICE_KEYS.accounts;
const LEGACY = DEVICE_KEYS.legacy;

// ---- records ---------------------------------------------------------------------------------

export type Json = Record<string, unknown>;

export function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

export function companyOf(value: unknown): string | null {
  if (typeof value === "string") return value === "" ? null : value;
  if (typeof value === "number") return String(value);
  return null;
}

function scopeOf(value: unknown): SessionScope {
  return value === "support" || value === "read_only" ? value : null;
}

export function userIdOf(user: unknown): string | null {
  if (!isObject(user)) return null;
  const id = user.id;
  if (typeof id === "string" && id !== "") return id;
  if (typeof id === "number") return String(id);
  return null;
}

/** "<user id>:<company>", with "unknown" for a missing user id and "" for no company. */
export function accountIdOf(user: unknown, company: string | null): string {
  return `${userIdOf(user) ?? "unknown"}:${company ?? ""}`;
}

/** A session record from the wire form of a sign-in or renewal answer. */
export function sessionFromAnswer(answer: Json): SessionRecord {
  const company = companyOf(answer.company);
  const user = (isObject(answer.user) ? answer.user : null) as AccountUser | null;
  return {
    id: accountIdOf(user, company),
    accessToken: typeof answer.access_token === "string" ? answer.access_token : "",
    refreshToken: nonEmptyText(answer.refresh_token),
    user: user as AccountUser,
    company,
    scope: scopeOf(answer.scope),
  };
}

function sessionFromStored(value: unknown): SessionRecord | null {
  if (!isObject(value)) return null;
  const company = companyOf(value.company);
  const user = isObject(value.user) ? (value.user as AccountUser) : null;
  return {
    id: typeof value.id === "string" ? value.id : accountIdOf(user, company),
    accessToken: typeof value.accessToken === "string" ? value.accessToken : "",
    refreshToken: nonEmptyText(value.refreshToken),
    user: user as AccountUser,
    company,
    scope: scopeOf(value.scope),
  };
}

function savedFromStored(value: unknown): SavedState | null {
  if (!isObject(value) || !Array.isArray(value.sessions)) return null;
  const sessions = value.sessions.map(sessionFromStored).filter((s): s is SessionRecord => s !== null);
  const activeId = typeof value.activeId === "string" ? value.activeId : null;
  return { sessions, activeId };
}

function supportFromStored(value: unknown): SupportSession | null {
  if (!isObject(value) || typeof value.accessToken !== "string" || value.accessToken === "") return null;
  return {
    accessToken: value.accessToken,
    refreshToken: null,
    user: (isObject(value.user) ? value.user : null) as AccountUser,
    company: companyOf(value.company),
    scope: scopeOf(value.scope),
  };
}

export const EMPTY_SAVED: SavedState = { sessions: [], activeId: null };

// ---- loading ---------------------------------------------------------------------------------

/** The saved accounts, moving older keys over first. Never throws. */
export function loadSavedState(): SavedState {
  try {
    if (readText(KEYS.saved) === null) {
      const older = readText(LEGACY.saved);
      // The old key goes only once the copy is stored.
      if (older !== null && writeText(KEYS.saved, older)) removeKey(LEGACY.saved);
    }
  } catch {
    // ignored: each step stands alone
  }
  try {
    const single = readJson(LEGACY.single);
    if (readText(LEGACY.single) !== null) {
      if (readText(KEYS.saved) === null && isObject(single) && single.accessToken && single.user) {
        const record = sessionFromStored({ ...single, id: undefined });
        if (record) writeJson(KEYS.saved, { sessions: [record], activeId: record.id });
      }
      removeKey(LEGACY.single);
    }
  } catch {
    // ignored
  }
  return savedFromStored(readJson(KEYS.saved)) ?? { sessions: [], activeId: null };
}

export function loadSupportSession(): SupportSession | null {
  const current = supportFromStored(readJson(KEYS.supportSession, "session"));
  if (current) return current;
  return supportFromStored(readJson(LEGACY.supportSession, "session"));
}

export function storeSupportSession(support: SupportSession): void {
  writeJson(
    KEYS.supportSession,
    {
      accessToken: support.accessToken,
      refreshToken: support.refreshToken,
      user: support.user,
      company: support.company,
      scope: support.scope,
    },
    "session",
  );
}

export function currentSaved(saved: SavedState): SessionRecord | null {
  return saved.sessions.find((s) => s.id === saved.activeId) ?? saved.sessions[0] ?? null;
}

export function deriveSnapshot(saved: SavedState, support: SupportSession | null): AccountSnapshot {
  const current = support ?? currentSaved(saved);
  const accounts: AccountEntry[] = saved.sessions.map((s) => ({
    id: s.id,
    name: nonEmptyText(s.user?.name) ?? "—",
    company: s.company,
    avatarUrl: nonEmptyText(s.user?.avatarUrl),
    active: !support && s.id === saved.activeId,
  }));
  return {
    accessToken: nonEmptyText(current?.accessToken),
    refreshToken: current?.refreshToken ?? null,
    user: current?.user ?? null,
    company: current?.company ?? null,
    scope: current?.scope ?? null,
    impersonated: support !== null,
    accounts,
    currentId: current ? (support ? accountIdOf(support.user, support.company) : (current as SessionRecord).id) : null,
    saved,
    support,
  };
}

/** The company of an access token: the "tenant" field of its payload; null when unreadable. */
export function tenantOfToken(token: string): string | null {
  try {
    const part = token.split(".")[1];
    if (!part) return null;
    let b64 = part.replace(/-/g, "+").replace(/_/g, "/");
    while (b64.length % 4 !== 0) b64 += "=";
    const binary = atob(b64);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const payload = JSON.parse(new TextDecoder().decode(bytes)) as unknown;
    return isObject(payload) ? companyOf(payload.tenant) : null;
  } catch {
    return null;
  }
}
