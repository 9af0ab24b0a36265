// The page's account store: saved sessions and the active one, sign-in, renewal, switching,
// sign-out, support sessions and impersonation. The records on the device: saved_accounts.ts.
import { ACCOUNT_CACHE_PREFIX, DEVICE_KEYS } from "../cache/keys";
import { readJson, removeKey, writeJson } from "../cache/storage";
import { ACCOUNT_CHANGED, ApiError, NetError, abortError, offlineError, OFFLINE_CODE } from "../api/errors";
import { apiUrl } from "../api/url";
import { pageEffects } from "./page";
import type {
  AccountSnapshot,
  AccountUser,
  AuthMethods,
  LoginResult,
  SavedState,
  SessionRecord,
  SignOutListener,
  SupportSession,
} from "./types";
import {
  isObject,
  nonEmptyText,
  companyOf,
  userIdOf,
  accountIdOf,
  sessionFromAnswer,
  EMPTY_SAVED,
  loadSavedState,
  loadSupportSession,
  storeSupportSession,
  currentSaved,
  deriveSnapshot,
  tenantOfToken,
  type Json,
} from "./saved_accounts";

export { accountIdOf, sessionFromAnswer, loadSavedState, tenantOfToken } from "./saved_accounts";

const KEYS = DEVICE_KEYS.accounts;
const LEGACY = DEVICE_KEYS.legacy;

export const SIGN_OUT_WAIT_MS = 2_000;
export const HANDOFF_MAX_AGE_MS = 60_000;
const STAFF_FALLBACK_DELAY_MS = 150;
const LOGIN_PAGE = "/login/?next=%2Fcabinet%2F";
const CABINET_PAGE = "/cabinet/";

export const REFRESH_UNAVAILABLE_MESSAGE = "Не удалось обновить сессию. Повторите позже.";
export const REFRESH_UNAVAILABLE_CODE = "auth/refresh_unavailable";

const LOGIN_MESSAGES: Readonly<Record<string, string>> = {
  "auth/invalid_credentials": "Неверный логин или пароль.",
  "auth/no_company": "Аккаунт не привязан ни к одной компании. Обратитесь к администратору.",
  "auth/company_forbidden": "Нет доступа к выбранной компании.",
  "auth/email_not_verified": "Почта не подтверждена. Войдите по коду из почты — код подтвердит адрес.",
  "auth/account_locked": "Слишком много неудачных попыток. Повторите позже.",
  "auth/invalid_refresh_token": "Сессия истекла — войдите заново.",
  tenant_suspended: "Доступ компании приостановлен. Обратитесь к администратору компании.",
  platform_operator:
    "Это аккаунт штаба, но вход операторов на этом сервере недоступен. Обратитесь к администратору платформы.",
  "auth/invalid_totp_code": "Неверный код подтверждения.",
  "auth/invalid_code": "Неверный или истекший код. Запросите новый.",
  "auth/passkey_rejected": "Ключ не подошел. Выберите другой ключ или войдите по коду из почты.",
  "auth/email_delivery_failed": "Не удалось отправить код. Повторите позже.",
  "auth/feature_unavailable": "Вход по коду сейчас недоступен.",
  "auth/invalid_totp_token": "Время подтверждения истекло — войдите заново.",
};

const LOGIN_STATUS_MESSAGES: Readonly<Record<number, string>> = {
  401: "Неверный логин или пароль.",
  403: "Доступ запрещен.",
  422: "Введите логин и пароль.",
  429: "Слишком много попыток. Повторите позже.",
};

const LOGIN_FALLBACK_MESSAGE = "Не удалось войти. Повторите позже.";

/** The sign-in error text of the store: by the body's "error", then by status. */
export function loginErrorMessage(status: number, code: string | undefined): string {
  if (code && Object.prototype.hasOwnProperty.call(LOGIN_MESSAGES, code)) return LOGIN_MESSAGES[code];
  return LOGIN_STATUS_MESSAGES[status] ?? LOGIN_FALLBACK_MESSAGE;
}

async function readJsonBody(response: Response): Promise<unknown> {
  try {
    const text = await response.text();
    return text === "" ? undefined : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

function settleWithin(promises: Promise<unknown>[], ms: number): Promise<void> {
  if (promises.length === 0) return Promise.resolve();
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, ms);
    void Promise.allSettled(promises).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

// ---- the store -------------------------------------------------------------------------------

export class AccountStoreImpl {
  private saved: SavedState = EMPTY_SAVED;
  private support: SupportSession | null = null;
  private current: AccountSnapshot | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly signOutListeners = new Set<SignOutListener>();
  private renewal: { token: string; promise: Promise<boolean> } | null = null;
  private lastCleanup: string | null = null;
  private names: Record<string, string> | null = null;

  constructor() {
    this.snapshot = this.snapshot.bind(this);
    this.getState = this.getState.bind(this);
    this.subscribe = this.subscribe.bind(this);
  }

  private ensureLoaded(): AccountSnapshot {
    if (this.current) return this.current;
    this.saved = loadSavedState();
    this.support = loadSupportSession();
    this.current = deriveSnapshot(this.saved, this.support);
    void this.cleanCaches();
    return this.current;
  }

  /** Reads the device state again, as on a fresh page (sign-out listeners are dropped too). */
  reload(): void {
    this.signOutListeners.clear();
    this.current = null;
    this.renewal = null;
    this.names = null;
    this.lastCleanup = null;
    this.ensureLoaded();
    this.publish();
  }

  snapshot(): AccountSnapshot {
    return this.ensureLoaded();
  }

  /** Same as snapshot, so that the store binds with useStore. */
  getState(): AccountSnapshot {
    return this.ensureLoaded();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  onSignOut(listener: SignOutListener): () => void {
    this.signOutListeners.add(listener);
    return () => {
      this.signOutListeners.delete(listener);
    };
  }

  private publish(): void {
    for (const listener of [...this.listeners]) listener();
  }

  private commit(saved: SavedState, support: SupportSession | null): void {
    this.ensureLoaded();
    this.saved = saved;
    this.support = support;
    this.current = deriveSnapshot(saved, support);
    this.publish();
    if (support) storeSupportSession(support);
    else writeJson(KEYS.saved, { sessions: saved.sessions, activeId: saved.activeId });
    void this.cleanCaches();
  }

  /** Deletes the per-account browser caches of accounts that are no longer on the device. */
  private async cleanCaches(): Promise<void> {
    try {
      if (typeof caches === "undefined" || !caches) return;
      const ids = new Set<string>();
      for (const s of loadSavedState().sessions) ids.add(s.id);
      for (const s of this.saved.sessions) ids.add(s.id);
      if (this.support) ids.add(accountIdOf(this.support.user, this.support.company));
      const signature = [...ids].sort().join("|");
      if (signature === this.lastCleanup) return;
      this.lastCleanup = signature;
      const names = await caches.keys();
      await Promise.all(
        names
          .filter((name) => {
            if (!name.startsWith(ACCOUNT_CACHE_PREFIX)) return false;
            const rest = name.slice(ACCOUNT_CACHE_PREFIX.length);
            const cut = rest.lastIndexOf(":");
            const account = cut < 0 ? rest : rest.slice(0, cut);
            return !ids.has(account);
          })
          .map((name) => caches.delete(name).catch(() => false)),
      );
    } catch {
      // a cache that cannot be listed or deleted stays; the next clean-up tries again
    }
  }

  private async notifySignOut(sessions: SessionRecord[], noneRemain: boolean): Promise<void> {
    if (this.signOutListeners.size === 0 || sessions.length === 0) return;
    const runs = [...this.signOutListeners].map((listener) => {
      try {
        return Promise.resolve(listener(sessions, noneRemain));
      } catch (error) {
        return Promise.reject(error);
      }
    });
    await settleWithin(runs, SIGN_OUT_WAIT_MS);
  }

  // ---- renewal -------------------------------------------------------------------------------

  refresh(): Promise<boolean> {
    const snap = this.ensureLoaded();
    if (snap.impersonated || !snap.refreshToken) return Promise.resolve(false);
    const token = snap.refreshToken;
    if (this.renewal && this.renewal.token === token) return this.renewal.promise;
    const slot = { token, promise: Promise.resolve(false) };
    slot.promise = this.renew(token, snap.saved.activeId).finally(() => {
      if (this.renewal === slot) this.renewal = null;
    });
    this.renewal = slot;
    return slot.promise;
  }

  private async renew(token: string, activeId: string | null): Promise<boolean> {
    let response: Response;
    try {
      response = await fetch(apiUrl("/auth/refresh"), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ refresh_token: token }),
      });
    } catch (error) {
      if ((error as { name?: string })?.name === "AbortError") throw error;
      throw offlineError();
    }
    const body = await readJsonBody(response);
    const now = this.ensureLoaded();
    if (now.impersonated || now.refreshToken !== token || now.saved.activeId !== activeId) {
      throw abortError(ACCOUNT_CHANGED);
    }
    if (response.status === 401 && isObject(body) && nonEmptyText(body.error)) return false;
    const unavailable = () => new NetError(503, REFRESH_UNAVAILABLE_MESSAGE, REFRESH_UNAVAILABLE_CODE);
    if (!response.ok || !isObject(body)) throw unavailable();
    if (!nonEmptyText(body.access_token) || !nonEmptyText(body.refresh_token)) throw unavailable();
    if (userIdOf(body.user) === null || userIdOf(body.user) !== userIdOf(now.user)) throw unavailable();
    if (companyOf(body.company) !== now.company) throw unavailable();
    this.replaceActive(sessionFromAnswer(body));
    return true;
  }

  private replaceActive(next: SessionRecord): void {
    if (this.support) {
      this.support = loadSupportSession();
      this.current = deriveSnapshot(this.saved, this.support);
      this.publish();
      return;
    }
    const previous = this.saved.activeId;
    let sessions = this.saved.sessions.filter((s) => s.id !== previous || s.id === next.id);
    if (sessions.some((s) => s.id === next.id)) sessions = sessions.map((s) => (s.id === next.id ? next : s));
    else sessions = [...sessions, next];
    this.commit({ sessions, activeId: next.id }, null);
  }

  // ---- sign-in and switching -----------------------------------------------------------------

  async login(login: string, password: string, company?: string | null): Promise<LoginResult> {
    const payload: Json = { login, password };
    if (company !== undefined && company !== null && company !== "") payload.company = company;
    let response: Response;
    try {
      response = await fetch(apiUrl("/auth/login"), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(payload),
      });
    } catch (error) {
      if ((error as { name?: string })?.name === "AbortError") throw error;
      throw new NetError(0, LOGIN_FALLBACK_MESSAGE, OFFLINE_CODE);
    }
    const body = await readJsonBody(response);
    const answer = isObject(body) ? body : {};
    if (!response.ok) {
      const code = nonEmptyText(answer.error) ?? undefined;
      const message = loginErrorMessage(response.status, code);
      throw new ApiError(response.status, message, code, body, { fromAnswer: message !== LOGIN_FALLBACK_MESSAGE });
    }
    if (answer.requires_totp) return { status: "requires_totp", staff: answer.staff === true, answer };
    if (answer.requires_company_selection) {
      return { status: "select_company", companies: Array.isArray(answer.companies) ? answer.companies : [] };
    }
    const record = sessionFromAnswer(answer);
    if (!record.accessToken || userIdOf(record.user) === null) {
      throw new ApiError(response.status, LOGIN_FALLBACK_MESSAGE, undefined, body, { fromAnswer: false });
    }
    this.ensureLoaded();
    const exists = this.saved.sessions.some((s) => s.id === record.id);
    const sessions = exists
      ? this.saved.sessions.map((s) => (s.id === record.id ? record : s))
      : [...this.saved.sessions, record];
    const next = { sessions, activeId: record.id };
    this.commit(next, this.support);
    // A sign-in made in a support tab still belongs to the device's saved accounts.
    if (this.support) writeJson(KEYS.saved, next);
    return { status: "ok" };
  }

  setActive(id: string): boolean {
    this.ensureLoaded();
    if (this.support || !this.saved.sessions.some((s) => s.id === id)) return false;
    this.commit({ sessions: this.saved.sessions, activeId: id }, null);
    return true;
  }

  activate(id: string): boolean {
    const ok = this.setActive(id);
    if (ok) pageEffects().load(CABINET_PAGE);
    return ok;
  }

  async removeAccount(id: string): Promise<void> {
    this.ensureLoaded();
    if (this.support) return;
    const removed = this.saved.sessions.filter((s) => s.id === id);
    if (removed.length === 0) return;
    const remaining = this.saved.sessions.filter((s) => s.id !== id);
    const wasActive = currentSaved(this.saved)?.id === id;
    const activeId = wasActive ? (remaining[0]?.id ?? null) : this.saved.activeId;
    const settled = this.notifySignOut(removed, remaining.length === 0);
    this.commit({ sessions: remaining, activeId }, null);
    if (!wasActive) return;
    await settled;
    pageEffects().load(remaining.length > 0 ? CABINET_PAGE : LOGIN_PAGE);
  }

  async logout(redirect = true): Promise<void> {
    this.ensureLoaded();
    if (this.support) {
      this.exitImpersonation();
      return;
    }
    const settled = this.notifySignOut(this.saved.sessions, true);
    removeKey(KEYS.saved);
    this.commit({ sessions: [], activeId: null }, null);
    if (!redirect) return;
    await settled;
    pageEffects().load(LOGIN_PAGE);
  }

  /**
   * Ends the current session after a 401 that could not be renewed. With `expectedId`, only while
   * that account is still the current one: requests that failed together sign out one account,
   * not the next one that took its place.
   */
  signOutCurrent(expectedId?: string | null): Promise<void> {
    const snap = this.ensureLoaded();
    if (expectedId !== undefined && snap.currentId !== expectedId) return Promise.resolve();
    if (snap.impersonated) return this.logout();
    const current = currentSaved(this.saved);
    return current ? this.removeAccount(current.id) : this.logout();
  }

  markSuspended(): void {
    const snap = this.ensureLoaded();
    if (snap.scope === "support") return;
    if (this.support) {
      const support = { ...this.support, scope: "support" as const };
      this.support = support;
      this.current = deriveSnapshot(this.saved, support);
      this.publish();
      storeSupportSession(support);
      return;
    }
    const current = currentSaved(this.saved);
    if (!current) return;
    const sessions = this.saved.sessions.map((s) => (s.id === current.id ? { ...s, scope: "support" as const } : s));
    this.commit({ sessions, activeId: this.saved.activeId }, null);
  }

  setUser(user: AccountUser): void {
    this.ensureLoaded();
    if (this.support) {
      this.commit(this.saved, { ...this.support, user });
      return;
    }
    const current = currentSaved(this.saved);
    if (!current) return;
    const sessions = this.saved.sessions.map((s) => (s.id === current.id ? { ...s, user } : s));
    this.commit({ sessions, activeId: this.saved.activeId }, null);
  }

  // ---- support session -----------------------------------------------------------------------

  async enterImpersonation(token: string): Promise<boolean> {
    if (!token) return false;
    let user: unknown;
    try {
      const response = await fetch(apiUrl("/users/me"), { headers: { Authorization: `Bearer ${token}` } });
      if (!response.ok) return false;
      user = await readJsonBody(response);
    } catch {
      return false;
    }
    if (!isObject(user)) return false;
    this.ensureLoaded();
    const support: SupportSession = {
      accessToken: token,
      refreshToken: null,
      user: user as AccountUser,
      company: tenantOfToken(token),
      scope: null,
    };
    this.commit(this.saved, support);
    return true;
  }

  exitImpersonation(): void {
    this.ensureLoaded();
    if (!this.support) return;
    removeKey(KEYS.supportSession, "session");
    removeKey(LEGACY.supportSession, "session");
    this.commit(loadSavedState(), null);
    const page = pageEffects();
    page.closeTab();
    setTimeout(() => page.load("/staff/"), STAFF_FALLBACK_DELAY_MS);
  }

  // ---- small reads ---------------------------------------------------------------------------

  async methods(): Promise<AuthMethods> {
    const none: AuthMethods = {
      yandex: false,
      yandexWeb: false,
      yandexClientId: "",
      yandexRedirectUri: "",
      max: false,
    };
    try {
      const response = await fetch(apiUrl("/auth/methods"), { cache: "no-store" });
      if (!response.ok) return none;
      const body = await readJsonBody(response);
      if (!isObject(body)) return none;
      return {
        yandex: body.yandex === true,
        yandexWeb: body.yandexWeb === true,
        yandexClientId: typeof body.yandexClientId === "string" ? body.yandexClientId : "",
        yandexRedirectUri: typeof body.yandexRedirectUri === "string" ? body.yandexRedirectUri : "",
        max: body.max === true,
      };
    } catch {
      return none;
    }
  }

  accountCacheName(suffix: string): string | undefined {
    this.ensureLoaded();
    if (this.support || !this.saved.activeId) return undefined;
    return `${ACCOUNT_CACHE_PREFIX}${this.saved.activeId}:${suffix}`;
  }

  /** Company id → company name, as last told by "/users/me/sessions". */
  companyNames(): Readonly<Record<string, string>> {
    if (this.names === null) {
      const stored = readJson(KEYS.companyNames);
      this.names = {};
      if (isObject(stored)) {
        for (const [id, name] of Object.entries(stored)) if (typeof name === "string") this.names[id] = name;
      }
    }
    return this.names;
  }

  /** Takes the company names of a "/users/me/sessions" answer. */
  rememberCompanyNames(answer: unknown): void {
    const list = isObject(answer) && Array.isArray(answer.sessions) ? answer.sessions : [];
    const names = { ...this.companyNames() };
    let changed = false;
    for (const entry of list) {
      if (!isObject(entry)) continue;
      const company = companyOf(entry.company);
      const name = nonEmptyText(entry.company_name);
      if (company && name && names[company] !== name) {
        names[company] = name;
        changed = true;
      }
    }
    if (!changed) return;
    this.names = names;
    writeJson(KEYS.companyNames, names);
    this.publish();
  }
}

/** The one account store of the page. */
export const AccountStore = new AccountStoreImpl();

// ---- support hand-over -----------------------------------------------------------------------

export interface SupportHandoff {
  /** The address asked for a support session. */
  requested: boolean;
  /** The accepted token; null when it was missing, too old or already used. */
  token: string | null;
}

/**
 * Reads the "support_session" parameter of the address: "1" takes the token the operator
 * console left in local storage (accepted for 60 s, and only once), any other value is itself
 * the token. The parameter is then removed from the address without a reload.
 */
export function takeSupportHandoff(now: number = Date.now()): SupportHandoff {
  let url: URL;
  try {
    url = new URL(window.location.href);
  } catch {
    return { requested: false, token: null };
  }
  const value = url.searchParams.get("support_session");
  if (value === null) return { requested: false, token: null };
  let token: string | null = null;
  if (value === "1") {
    const stored = readJson(KEYS.supportHandoff) ?? readJson(LEGACY.supportHandoff);
    removeKey(KEYS.supportHandoff);
    removeKey(LEGACY.supportHandoff);
    if (isObject(stored) && typeof stored.at === "number" && Number.isFinite(stored.at)) {
      const age = now - stored.at;
      if (age >= 0 && age <= HANDOFF_MAX_AGE_MS) token = nonEmptyText(stored.token);
    }
  } else {
    token = value === "" ? null : value;
  }
  url.searchParams.delete("support_session");
  pageEffects().replaceAddress(url.pathname + url.search + url.hash);
  return { requested: true, token };
}
