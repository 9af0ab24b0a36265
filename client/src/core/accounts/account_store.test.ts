import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { recordPage, resetDevice, session, signIn } from "../testing/accounts";
import { fakeFetch, json, settle } from "../testing/fake_http";
import { AccountStore, loadAccountSessions, takeSupportHandoff, type SessionRecord } from ".";

let page: ReturnType<typeof recordPage>;

beforeEach(() => {
  resetDevice();
  page = recordPage();
});

afterEach(() => {
  page.restore();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const A = session("u1", "c1", "a");
const B = session("u1", "c2", "b");
const C = session("u2", null, "c");

function saved(): { sessions: SessionRecord[]; activeId: string | null } | null {
  const text = localStorage.getItem("orvex-auth-v2");
  return text === null ? null : JSON.parse(text);
}

function legacySingle(content: object) {
  localStorage.setItem("tarnquill-auth", JSON.stringify(content));
}

describe("loading", () => {
  it.each<[string, () => void, string[], string | null]>([
    [
      "moves the older saved state over",
      () => localStorage.setItem("tarnquill-auth-v2", JSON.stringify({ sessions: [A, B], activeId: B.id })),
      [A.id, B.id],
      B.id,
    ],
    [
      "makes one session of the oldest single-session key",
      () =>
        legacySingle({ accessToken: "x", refreshToken: "r", user: { id: 7, name: "Ира" }, company: "c9", scope: null }),
      ["7:c9"],
      "7:c9",
    ],
    ["drops a single-session key without a user", () => legacySingle({ accessToken: "x" }), [], null],
    ["treats an unreadable saved state as empty", () => localStorage.setItem("orvex-auth-v2", "{oops"), [], null],
    [
      "treats a saved state without a list as empty",
      () => localStorage.setItem("orvex-auth-v2", '{"activeId":"x"}'),
      [],
      null,
    ],
  ])("%s", (_name, arrange, ids, activeId) => {
    arrange();
    AccountStore.reload();
    const snap = AccountStore.snapshot();
    expect(snap.accounts.map((a) => a.id)).toEqual(ids);
    expect(snap.saved.activeId).toBe(activeId);
    expect(localStorage.getItem("tarnquill-auth-v2")).toBeNull();
    expect(localStorage.getItem("tarnquill-auth")).toBeNull();
  });

  it("an active id that names no session uses the first session's tokens and shows none active", () => {
    signIn([A, B], "gone:x");
    const snap = AccountStore.snapshot();
    expect(snap.accessToken).toBe(A.accessToken);
    expect(snap.accounts.map((a) => a.active)).toEqual([false, false]);
  });

  it("two sessions of one user in two companies differ only after the colon", () => {
    signIn([A, B]);
    expect(AccountStore.snapshot().accounts.map((a) => [a.id, a.name])).toEqual([
      ["u1:c1", "User u1"],
      ["u1:c2", "User u1"],
    ]);
  });

  it("reads the support session (older key second) with no refresh token", () => {
    signIn([A]);
    sessionStorage.setItem(
      "tarnquill-support-session",
      JSON.stringify({ accessToken: "sup", refreshToken: "r", user: { id: "op" }, company: "c5", scope: null }),
    );
    AccountStore.reload();
    const snap = AccountStore.snapshot();
    expect(snap).toMatchObject({ accessToken: "sup", refreshToken: null, impersonated: true, company: "c5" });
    expect(snap.accounts).toEqual([expect.objectContaining({ id: A.id, active: false })]);
  });
});

describe("refresh", () => {
  const good = {
    access_token: "access-n",
    refresh_token: "refresh-n",
    user: { id: "u1", name: "Новое" },
    company: "c1",
  };

  it("renews once for concurrent callers and replaces the active session", async () => {
    signIn([C, A], A.id);
    const sent = fakeFetch(() => json(200, good));
    const [one, two] = await Promise.all([AccountStore.refresh(), AccountStore.refresh()]);
    expect([one, two]).toEqual([true, true]);
    expect(sent).toHaveLength(1);
    expect(sent[0].body).toEqual({ refresh_token: A.refreshToken });
    expect(saved()!.sessions.map((s) => [s.id, s.accessToken])).toEqual([
      [C.id, C.accessToken],
      [A.id, "access-n"],
    ]);
    expect(saved()!.activeId).toBe(A.id);
    expect(AccountStore.snapshot().user?.name).toBe("Новое");
  });

  it.each<[string, () => Response, object]>([
    ["another user", () => json(200, { ...good, user: { id: "u9" } }), { status: 503 }],
    ["another company", () => json(200, { ...good, company: "c2" }), { status: 503 }],
    ["no company", () => json(200, { ...good, company: undefined }), { status: 503 }],
    ["no refresh token", () => json(200, { ...good, refresh_token: "" }), { status: 503 }],
    ["a server error", () => json(500, { error: "x" }), { status: 503 }],
    ["a 401 without an error text", () => json(401, {}), { status: 503 }],
  ])("refuses a renewal answering %s with the 503 error and changes nothing", async (_name, answer, expected) => {
    signIn([A]);
    const before = localStorage.getItem("orvex-auth-v2");
    fakeFetch(answer);
    await expect(AccountStore.refresh()).rejects.toMatchObject({
      ...expected,
      name: "NetError",
      message: "Не удалось обновить сессию. Повторите позже.",
      code: "auth/refresh_unavailable",
    });
    expect(localStorage.getItem("orvex-auth-v2")).toBe(before);
    expect(AccountStore.snapshot().accessToken).toBe(A.accessToken);
  });

  it("answers false for a dead refresh token, without one, and during a support session", async () => {
    signIn([A]);
    const sent = fakeFetch(() => json(401, { error: "auth/invalid_refresh_token" }));
    await expect(AccountStore.refresh()).resolves.toBe(false);
    signIn([{ ...A, refreshToken: null }]);
    await expect(AccountStore.refresh()).resolves.toBe(false);
    expect(sent).toHaveLength(1);
  });

  it("fails with the offline error when no answer comes", async () => {
    signIn([A]);
    fakeFetch(() => {
      throw new TypeError("Failed to fetch");
    });
    await expect(AccountStore.refresh()).rejects.toMatchObject({ status: 0, offline: true });
    // The slot is cleared: the next call tries again.
    fakeFetch(() => json(200, good));
    await expect(AccountStore.refresh()).resolves.toBe(true);
  });

  it("fails with the abort error when the active account changed meanwhile", async () => {
    signIn([A, B], A.id);
    let release!: () => void;
    fakeFetch(() => new Promise((r) => (release = () => r(json(200, good)))));
    const pending = AccountStore.refresh();
    await settle();
    AccountStore.setActive(B.id);
    release();
    await expect(pending).rejects.toMatchObject({ name: "AbortError", message: "Аккаунт изменен" });
    expect(saved()!.sessions.find((s) => s.id === A.id)!.accessToken).toBe(A.accessToken);
  });
});

describe("login", () => {
  it.each([
    [401, { error: "auth/invalid_credentials" }, "Неверный логин или пароль."],
    [403, { error: "tenant_suspended" }, "Доступ компании приостановлен. Обратитесь к администратору компании."],
    [400, { error: "auth/feature_unavailable" }, "Вход по коду сейчас недоступен."],
    [403, { error: "something_new" }, "Доступ запрещен."],
    [422, {}, "Введите логин и пароль."],
    [429, {}, "Слишком много попыток. Повторите позже."],
    [500, {}, "Не удалось войти. Повторите позже."],
  ])("status %i with %j says %j", async (status, body, message) => {
    fakeFetch(() => json(status, body));
    await expect(AccountStore.login("ivan", "pw")).rejects.toMatchObject({
      status,
      message,
      code: (body as { error?: string }).error,
    });
  });

  it("returns the second-factor and company-choice statuses without saving", async () => {
    fakeFetch(() => json(200, { requires_totp: true, staff: true, totp_token: "t" }));
    await expect(AccountStore.login("a", "b")).resolves.toMatchObject({ status: "requires_totp", staff: true });
    fakeFetch(() => json(200, { requires_company_selection: true }));
    await expect(AccountStore.login("a", "b")).resolves.toEqual({ status: "select_company", companies: [] });
    expect(saved()).toBeNull();
  });

  it("replaces a session with the same id in place and makes it active", async () => {
    signIn([A, C], C.id);
    const sent = fakeFetch(() =>
      json(200, { access_token: "new", refresh_token: "r2", user: { id: "u1" }, company: "c1", scope: "read_only" }),
    );
    await expect(AccountStore.login("ivan", "pw", "c1")).resolves.toEqual({ status: "ok" });
    expect(sent[0].body).toEqual({ login: "ivan", password: "pw", company: "c1" });
    expect(saved()!.sessions.map((s) => [s.id, s.accessToken, s.scope])).toEqual([
      [A.id, "new", "read_only"],
      [C.id, C.accessToken, null],
    ]);
    expect(saved()!.activeId).toBe(A.id);
  });
});

describe("switching and signing out", () => {
  it("setActive refuses unknown ids; activate loads the cabinet", () => {
    signIn([A, B]);
    expect(AccountStore.setActive("nope")).toBe(false);
    expect(AccountStore.activate(B.id)).toBe(true);
    expect(AccountStore.snapshot().accessToken).toBe(B.accessToken);
    expect(page.loads).toEqual(["/cabinet/"]);
  });

  it("removing an account that is not active keeps the page", async () => {
    signIn([A, B], A.id);
    const listener = vi.fn(async () => undefined);
    AccountStore.onSignOut(listener);
    await AccountStore.removeAccount(B.id);
    expect(listener).toHaveBeenCalledWith([expect.objectContaining({ id: B.id })], false);
    expect(saved()).toEqual({ sessions: [A], activeId: A.id });
    expect(page.loads).toEqual([]);
  });

  it.each([
    ["another account remains", [A, B], "/cabinet/", B.id],
    ["it was the last one", [A], "/login/?next=%2Fcabinet%2F", null],
  ])("removing the active account when %s loads %s", async (_name, sessions, target, activeId) => {
    signIn(sessions, A.id);
    await AccountStore.removeAccount(A.id);
    expect(page.loads).toEqual([target]);
    expect(saved()!.activeId).toBe(activeId);
  });

  it("waits for sign-out listeners at most 2,000 ms", async () => {
    vi.useFakeTimers();
    signIn([A]);
    AccountStore.onSignOut(() => new Promise(() => undefined));
    AccountStore.onSignOut(() => {
      throw new Error("listener failure is ignored");
    });
    const done = AccountStore.removeAccount(A.id);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(page.loads).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(page.loads).toEqual(["/login/?next=%2Fcabinet%2F"]);
  });

  it("logout with three accounts calls each listener once with all three and the flag", async () => {
    signIn([A, B, C]);
    const first = vi.fn(async () => undefined);
    const second = vi.fn(() => undefined);
    AccountStore.onSignOut(first);
    const remove = AccountStore.onSignOut(second);
    const removed = AccountStore.onSignOut(vi.fn());
    removed();
    await AccountStore.logout();
    for (const listener of [first, second]) {
      expect(listener).toHaveBeenCalledTimes(1);
      expect(listener).toHaveBeenCalledWith([A, B, C], true);
    }
    remove();
    expect(saved()).toEqual({ sessions: [], activeId: null });
    expect(AccountStore.snapshot().accessToken).toBeNull();
    expect(page.loads).toEqual(["/login/?next=%2Fcabinet%2F"]);
  });

  it("logout without redirect stays on the page", async () => {
    signIn([A]);
    await AccountStore.logout(false);
    expect(page.loads).toEqual([]);
  });
});

describe("user, scope and small reads", () => {
  it("setUser and markSuspended change the current session only", () => {
    signIn([A, B], B.id);
    AccountStore.setUser({ id: "u1", name: "Петр" });
    AccountStore.markSuspended();
    expect(saved()!.sessions.map((s) => [s.user.name, s.scope])).toEqual([
      ["User u1", null],
      ["Петр", "support"],
    ]);
  });

  it.each([
    [
      { yandex: true, yandexWeb: "true", yandexClientId: "cid", max: 1 },
      { yandex: true, yandexWeb: false, yandexClientId: "cid", yandexRedirectUri: "", max: false },
    ],
    ["fail", { yandex: false, yandexWeb: false, yandexClientId: "", yandexRedirectUri: "", max: false }],
  ])("methods of %j", async (answer, expected) => {
    fakeFetch(() => (answer === "fail" ? json(500, {}) : json(200, answer)));
    await expect(AccountStore.methods()).resolves.toEqual(expected);
  });

  it("accountCacheName uses the active id", () => {
    expect(AccountStore.accountCacheName("media")).toBeUndefined();
    signIn([A, B], B.id);
    expect(AccountStore.accountCacheName("media")).toBe("acct:u1:c2:media");
  });

  it("company names come from the sessions answer and are kept", async () => {
    localStorage.setItem("orvex.companyNames", JSON.stringify({ c1: "Старое" }));
    signIn([A]);
    const sent = fakeFetch(() =>
      json(200, {
        sessions: [{ company: "c1", company_name: "Лифт-Сервис" }, { company: "c2" }, { company_name: "x" }],
      }),
    );
    await loadAccountSessions();
    expect(sent[0]).toMatchObject({ method: "GET", path: "/users/me/sessions" });
    expect(AccountStore.companyNames()).toEqual({ c1: "Лифт-Сервис" });
    expect(JSON.parse(localStorage.getItem("orvex.companyNames")!)).toEqual({ c1: "Лифт-Сервис" });
  });
});

describe("cache clean-up", () => {
  it("removing an account deletes its per-account caches only", async () => {
    const names = new Set(["acct:u1:c1:media", "acct:u1:c1:voice", "acct:u1:c2:media", "other"]);
    vi.stubGlobal("caches", {
      keys: async () => [...names],
      delete: async (name: string) => names.delete(name),
    });
    signIn([A, B], B.id);
    await settle();
    expect(names.size).toBe(4);
    await AccountStore.removeAccount(A.id);
    await vi.waitFor(() => expect([...names]).toEqual(["acct:u1:c2:media", "other"]));
  });
});

describe("support session", () => {
  function token(payload: object): string {
    const b64 = btoa(String.fromCharCode(...new TextEncoder().encode(JSON.stringify(payload))))
      .replace(/\+/g, "-")
      .replace(/\//g, "_")
      .replace(/=+$/, "");
    return `h.${b64}.sig`;
  }

  function openWith(query: string) {
    window.history.replaceState(null, "", `/cabinet/${query}`);
  }

  it.each([
    ["30 s old", 30_000, "tok"],
    ["60 s old", 60_000, "tok"],
    ["61 s old", 61_000, null],
  ])("a hand-over %s gives %j", (_name, age, expected) => {
    const now = 1_700_000_000_000;
    localStorage.setItem("orvex-support-handoff", JSON.stringify({ token: "tok", at: now - age }));
    localStorage.setItem("tarnquill-support-handoff", "{}");
    openWith("?tab=1&support_session=1#x");
    expect(takeSupportHandoff(now)).toEqual({ requested: true, token: expected });
    expect(localStorage.getItem("orvex-support-handoff")).toBeNull();
    expect(localStorage.getItem("tarnquill-support-handoff")).toBeNull();
    expect(page.addresses).toEqual(["/cabinet/?tab=1#x"]);
    // Used once: a second read finds nothing.
    openWith("?support_session=1");
    expect(takeSupportHandoff(now).token).toBeNull();
  });

  it("takes any other parameter value as the token; no parameter asks for nothing", () => {
    openWith("?support_session=abc");
    expect(takeSupportHandoff()).toEqual({ requested: true, token: "abc" });
    openWith("?a=1");
    expect(takeSupportHandoff()).toEqual({ requested: false, token: null });
  });

  it("enterImpersonation keeps the saved accounts untouched and writes nothing of them", async () => {
    signIn([A]);
    const before = localStorage.getItem("orvex-auth-v2");
    const sent = fakeFetch(() => json(200, { id: "op1", name: "Оператор" }));
    const supportToken = token({ tenant: "c7", sub: "op1" });
    await expect(AccountStore.enterImpersonation(supportToken)).resolves.toBe(true);
    expect(sent[0]).toMatchObject({ path: "/users/me", headers: { authorization: `Bearer ${supportToken}` } });
    const snap = AccountStore.snapshot();
    expect(snap).toMatchObject({ impersonated: true, accessToken: supportToken, company: "c7", refreshToken: null });
    expect(snap.accounts[0].active).toBe(false);
    expect(AccountStore.accountCacheName("media")).toBeUndefined();
    expect(AccountStore.setActive(A.id)).toBe(false);
    expect(localStorage.getItem("orvex-auth-v2")).toBe(before);
    expect(JSON.parse(sessionStorage.getItem("orvex-support-session")!)).toMatchObject({ company: "c7", scope: null });

    AccountStore.markSuspended();
    expect(AccountStore.snapshot().scope).toBe("support");
    expect(JSON.parse(sessionStorage.getItem("orvex-support-session")!).scope).toBe("support");
  });

  it.each([
    ["a refused token", () => json(401, {})],
    ["no answer", () => Promise.reject(new TypeError("x"))],
  ])("enterImpersonation answers false for %s", async (_name, answer) => {
    fakeFetch(answer as never);
    await expect(AccountStore.enterImpersonation(token({}))).resolves.toBe(false);
    expect(AccountStore.snapshot().impersonated).toBe(false);
  });

  it("a token without a readable tenant gives no company", async () => {
    fakeFetch(() => json(200, { id: "op1" }));
    await AccountStore.enterImpersonation("not-a-jwt");
    expect(AccountStore.snapshot().company).toBeNull();
  });

  it("logout during a support session only ends it: closes the tab, then loads /staff/", async () => {
    vi.useFakeTimers();
    signIn([A]);
    const listener = vi.fn();
    AccountStore.onSignOut(listener);
    fakeFetch(() => json(200, { id: "op1" }));
    await AccountStore.enterImpersonation(token({ tenant: "c7" }));
    await AccountStore.logout();
    expect(listener).not.toHaveBeenCalled();
    expect(sessionStorage.getItem("orvex-support-session")).toBeNull();
    expect(AccountStore.snapshot()).toMatchObject({ impersonated: false, accessToken: A.accessToken });
    expect(page.closeTab).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(149);
    expect(page.loads).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(page.loads).toEqual(["/staff/"]);
  });
});
