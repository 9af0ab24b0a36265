import { DEVICE_KEYS } from "../cache/keys";
import { readJson, readText, removeKey, writeJson, writeText } from "../cache/storage";
import { ACCOUNT_CHANGED, ApiError, NetError, abortError, offlineError } from "../api/errors";
import { apiUrl } from "../api/url";
import { pageEffects } from "./page";

const KEYS = DEVICE_KEYS.accounts;
const DEFAULT_EXPIRES_IN_S = 28_800;

export type OperatorRole = "superadmin" | "support";

export interface OperatorSession {
  id: string;
  token: string;
  refreshToken: string | null;
  role: OperatorRole;
  identifier: string;
  expiresAt: number | null;
}

export interface OperatorState {
  sessions: OperatorSession[];
  activeId: string | null;
}

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function text(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

function roleOf(value: unknown): OperatorRole {
  return value === "superadmin" ? "superadmin" : "support";
}

function sessionOf(value: unknown): OperatorSession | null {
  if (!isObject(value)) return null;
  const identifier = text(value.identifier) ?? text(value.id);
  const token = text(value.token);
  if (!identifier || !token) return null;
  return {
    id: identifier,
    token,
    refreshToken: text(value.refreshToken),
    role: roleOf(value.role),
    identifier,
    expiresAt: typeof value.expiresAt === "number" ? value.expiresAt : null,
  };
}

function loadState(): OperatorState {
  try {
    if (readText(KEYS.staffLegacy) !== null) {
      const legacy = sessionOf(readJson(KEYS.staffLegacy));
      if (readText(KEYS.staffSaved) === null && legacy) {
        writeJson(KEYS.staffSaved, { sessions: [legacy], activeId: legacy.id });
      }
      removeKey(KEYS.staffLegacy);
    }
  } catch {
    // ignored: the saved state below is read on its own
  }
  const stored = readJson(KEYS.staffSaved);
  if (!isObject(stored) || !Array.isArray(stored.sessions)) return { sessions: [], activeId: null };
  const sessions = stored.sessions.map(sessionOf).filter((s): s is OperatorSession => s !== null);
  return { sessions, activeId: typeof stored.activeId === "string" ? stored.activeId : null };
}

async function bodyOf(response: Response): Promise<unknown> {
  try {
    const t = await response.text();
    return t === "" ? undefined : (JSON.parse(t) as unknown);
  } catch {
    return undefined;
  }
}

async function post(path: string, body: Json): Promise<{ response: Response; body: unknown }> {
  let response: Response;
  try {
    response = await fetch(apiUrl(path), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  } catch (error) {
    if ((error as { name?: string })?.name === "AbortError") throw error;
    throw offlineError();
  }
  return { response, body: await bodyOf(response) };
}

export const OPERATOR_REFRESH_FAILED = "Не удалось обновить сессию. Повторите позже.";

/** Sessions of platform operators for the operator console under "/staff/". */
export class OperatorSessionStoreImpl {
  private state: OperatorState | null = null;
  private readonly listeners = new Set<() => void>();
  private renewal: { token: string; promise: Promise<boolean> } | null = null;

  constructor() {
    this.getState = this.getState.bind(this);
    this.subscribe = this.subscribe.bind(this);
  }

  getState(): OperatorState {
    if (!this.state) this.state = loadState();
    return this.state;
  }

  /** Reads the device state again, as on a fresh page. */
  reload(): void {
    this.state = null;
    this.renewal = null;
    this.getState();
    this.publish();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private publish(): void {
    for (const listener of [...this.listeners]) listener();
  }

  private commit(state: OperatorState): void {
    this.state = state;
    writeJson(KEYS.staffSaved, state);
    this.publish();
  }

  current(): OperatorSession | null {
    const s = this.getState();
    return s.sessions.find((x) => x.id === s.activeId) ?? null;
  }

  isSignedIn(now: number = Date.now()): boolean {
    const c = this.current();
    return !!c && !!c.token && (c.expiresAt === null || now < c.expiresAt);
  }

  isReadOnly(): boolean {
    return this.current()?.role === "support";
  }

  lastIdentifier(): string | null {
    return text(readText(KEYS.staffLastId));
  }

  /** Saves a sign-in or renewal answer for an identifier and makes it active. */
  saveAnswer(answer: Json, identifier: string, now: number = Date.now()): OperatorSession {
    const state = this.getState();
    const previous = state.sessions.find((s) => s.id === identifier);
    const expiresIn = typeof answer.expires_in === "number" ? answer.expires_in : DEFAULT_EXPIRES_IN_S;
    const session: OperatorSession = {
      id: identifier,
      token: text(answer.token) ?? "",
      refreshToken: text(answer.refresh_token) ?? previous?.refreshToken ?? null,
      role: roleOf(answer.role),
      identifier,
      expiresAt: now + 1_000 * expiresIn,
    };
    const exists = state.sessions.some((s) => s.id === identifier);
    const sessions = exists
      ? state.sessions.map((s) => (s.id === identifier ? session : s))
      : [...state.sessions, session];
    this.commit({ sessions, activeId: identifier });
    writeText(KEYS.staffLastId, identifier);
    return session;
  }

  async login(identifier: string, password: string, code: string): Promise<OperatorSession> {
    const { response, body } = await post("/platform/auth/login", { identifier, password, code });
    if (!response.ok) {
      const error = isObject(body) ? text(body.error) : null;
      const message =
        response.status === 401 ? "Неверные данные или код" : (error ?? `Ошибка входа (${response.status})`);
      throw new ApiError(response.status, message, error ?? undefined, body, {
        fromAnswer: response.status === 401 || error !== null,
      });
    }
    return this.saveAnswer(isObject(body) ? body : {}, identifier);
  }

  /** Re-entry with a one-time code for the identifier remembered on this device. */
  async reauth(code: string): Promise<OperatorSession> {
    const identifier = this.lastIdentifier();
    if (!identifier) throw new NetError(0, "Нет сохраненного входа — войдите с паролем.", "staff/no_saved_identifier");
    const { response, body } = await post("/platform/auth/reauth", { identifier, code });
    if (!response.ok) {
      const error = isObject(body) ? text(body.error) : null;
      const message = response.status === 401 ? "Неверный код" : (error ?? `Ошибка входа (${response.status})`);
      throw new ApiError(response.status, message, error ?? undefined, body, {
        fromAnswer: response.status === 401 || error !== null,
      });
    }
    return this.saveAnswer(isObject(body) ? body : {}, identifier);
  }

  /** Renews the given (default: active) session; single flight per refresh token. */
  refresh(id?: string): Promise<boolean> {
    const state = this.getState();
    const session = state.sessions.find((s) => s.id === (id ?? state.activeId));
    if (!session?.refreshToken) return Promise.resolve(false);
    const token = session.refreshToken;
    if (this.renewal?.token === token) return this.renewal.promise;
    const slot = { token, promise: Promise.resolve(false) };
    slot.promise = this.renew(session.id, token).finally(() => {
      if (this.renewal === slot) this.renewal = null;
    });
    this.renewal = slot;
    return slot.promise;
  }

  private async renew(id: string, token: string): Promise<boolean> {
    const { response, body } = await post("/platform/auth/refresh", { refresh_token: token });
    const now = this.getState().sessions.find((s) => s.id === id);
    if (!now || now.refreshToken !== token) throw abortError(ACCOUNT_CHANGED);
    if (response.status === 401 && isObject(body) && text(body.error)) return false;
    if (!response.ok || !isObject(body) || !text(body.token)) {
      throw new NetError(503, OPERATOR_REFRESH_FAILED, "auth/refresh_unavailable");
    }
    const activeId = this.getState().activeId;
    this.saveAnswer(body, id);
    // Renewing another saved operator must not switch the console to it.
    if (activeId !== id) this.commit({ ...this.getState(), activeId });
    return true;
  }

  /** Switches the console to another saved operator and loads "/staff/". */
  async switchTo(id: string, now: number = Date.now()): Promise<boolean> {
    const session = this.getState().sessions.find((s) => s.id === id);
    if (!session) return false;
    const expired = session.expiresAt !== null && now >= session.expiresAt;
    let usable = !expired;
    if (expired) usable = await this.refresh(id).catch(() => false);
    if (usable) {
      this.commit({ ...this.getState(), activeId: id });
    } else {
      writeText(KEYS.staffLastId, session.identifier);
      writeText(KEYS.staffLogoutReason, "expired", "session");
    }
    pageEffects().load("/staff/");
    return usable;
  }

  /** Signs the active operator out; the server is told without waiting. */
  logout(reason?: string): void {
    const state = this.getState();
    const session = state.sessions.find((s) => s.id === state.activeId);
    if (session?.refreshToken) {
      void fetch(apiUrl("/platform/auth/logout"), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ refresh_token: session.refreshToken }),
        keepalive: true,
      }).catch(() => undefined);
    }
    if (reason) writeText(KEYS.staffLogoutReason, reason, "session");
    if (reason === "expired" && typeof window !== "undefined") {
      const path = window.location.pathname;
      if (/^\/staff(\/|$)/.test(path) && !/^\/staff\/login(\/|$)/.test(path)) {
        writeText(KEYS.staffReturn, path + window.location.search + window.location.hash, "session");
      }
    }
    if (!session) return;
    const sessions = state.sessions.filter((s) => s.id !== session.id);
    // No silent switch to another operator: the console asks to sign in or pick one.
    this.commit({ sessions, activeId: null });
  }
}

export const OperatorSessionStore = new OperatorSessionStoreImpl();
