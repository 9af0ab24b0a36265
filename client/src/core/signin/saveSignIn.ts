import { sessionFromAnswer } from "../accounts";
import { DEVICE_KEYS } from "../cache";
import { AuthError, SAVE_FAILED_MESSAGE } from "./errors";
import type { AuthBody } from "./authRequest";

const AUTH_KEY = DEVICE_KEYS.accounts.saved;
const STAFF_KEY = DEVICE_KEYS.accounts.staffSaved;
const STAFF_LAST_ID = DEVICE_KEYS.accounts.staffLastId;
const SUPPORT_KEYS = [DEVICE_KEYS.accounts.supportSession, DEVICE_KEYS.legacy.supportSession];

type Saved<T> = { sessions: T[]; activeId: string | null };

function readSaved<T>(key: string): Saved<T> {
  try {
    const parsed = JSON.parse(localStorage.getItem(key) ?? "null") as Partial<Saved<T>> | null;
    if (parsed && Array.isArray(parsed.sessions)) {
      return { sessions: parsed.sessions, activeId: parsed.activeId ?? null };
    }
  } catch {
    // An unreadable saved state is replaced by the new one.
  }
  return { sessions: [], activeId: null };
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

interface OperatorSession {
  id: string;
  token: string;
  refreshToken: string | null;
  role: string;
  identifier: string;
  expiresAt: number;
}

/**
 * Writes the session of a sign-in answer to the device. Returns true for an operator session,
 * false for a company account; fails with AuthError when the answer is incomplete or the
 * browser refuses to store it.
 */
export function saveSignIn(answer: AuthBody, identifier: string): boolean {
  try {
    if (answer.staff && text(answer.token)) {
      const role = text(answer.role);
      const id = text(answer.identifier) || identifier.trim();
      if ((role !== "superadmin" && role !== "support") || !id) throw new Error("incomplete");
      const saved = readSaved<OperatorSession>(STAFF_KEY);
      const previous = saved.sessions.find((s) => s && s.id === id);
      const expiresIn = typeof answer.expires_in === "number" ? answer.expires_in : 28_800;
      const session: OperatorSession = {
        id,
        token: text(answer.token),
        refreshToken: text(answer.refresh_token) || previous?.refreshToken || null,
        role,
        identifier: id,
        expiresAt: Date.now() + 1000 * expiresIn,
      };
      const sessions = saved.sessions.filter((s) => s && s.id !== id);
      sessions.push(session);
      localStorage.setItem(STAFF_KEY, JSON.stringify({ sessions, activeId: id }));
      localStorage.setItem(STAFF_LAST_ID, id);
      return true;
    }
    const user = answer.user as { id?: unknown } | undefined;
    const userId = user && (typeof user.id === "string" || typeof user.id === "number") ? String(user.id) : "";
    if (!text(answer.access_token) || !text(answer.refresh_token) || !userId) throw new Error("incomplete");
    const record = sessionFromAnswer(answer);
    const saved = readSaved<{ id?: string }>(AUTH_KEY);
    const sessions = saved.sessions.filter((s) => s && s.id !== record.id);
    sessions.push(record);
    localStorage.setItem(AUTH_KEY, JSON.stringify({ sessions, activeId: record.id }));
    for (const key of SUPPORT_KEYS) sessionStorage.removeItem(key);
    return false;
  } catch {
    throw new AuthError(SAVE_FAILED_MESSAGE);
  }
}
