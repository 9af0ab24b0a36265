/** The user as the API server returns it from "/users/me"; more fields may follow. */
export interface AccountUser {
  id: string | number;
  name?: string | null;
  avatarUrl?: string | null;
  availableRoles?: unknown;
  passwordChangeRequired?: boolean;
  [field: string]: unknown;
}

export type SessionScope = null | "support" | "read_only";

/** One saved account: one user in one company. */
export interface SessionRecord {
  id: string;
  accessToken: string;
  refreshToken: string | null;
  user: AccountUser;
  company: string | null;
  scope: SessionScope;
}

export interface SavedState {
  sessions: SessionRecord[];
  activeId: string | null;
}

/** The support session of one tab; never saved with the accounts. */
export interface SupportSession {
  accessToken: string;
  refreshToken: null;
  user: AccountUser;
  company: string | null;
  scope: SessionScope;
}

export interface AccountEntry {
  id: string;
  name: string;
  company: string | null;
  avatarUrl: string | null;
  active: boolean;
}

export interface AccountSnapshot {
  accessToken: string | null;
  refreshToken: string | null;
  user: AccountUser | null;
  company: string | null;
  scope: SessionScope;
  impersonated: boolean;
  accounts: AccountEntry[];
  /** The id of the current session (saved or support); null without one. */
  currentId: string | null;
  saved: SavedState;
  support: SupportSession | null;
}

export type SignOutListener = (sessions: SessionRecord[], noneRemain: boolean) => Promise<unknown> | unknown;

export interface AuthMethods {
  yandex: boolean;
  yandexWeb: boolean;
  yandexClientId: string;
  yandexRedirectUri: string;
  max: boolean;
}

export type LoginResult =
  | { status: "ok" }
  | { status: "requires_totp"; staff: boolean; answer: Record<string, unknown> }
  | { status: "select_company"; companies: unknown[] };
