import { afterEach, describe, expect, it, vi } from "vitest";
import { authRequest } from "./authRequest";
import { AuthError } from "./errors";

afterEach(() => vi.unstubAllGlobals());

function answer(status: number, body: string) {
  const fetchMock = vi.fn(async () => new Response(body, { status }));
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

async function failure(path: string, status: number, body: unknown): Promise<AuthError> {
  answer(status, JSON.stringify(body));
  try {
    await authRequest(path, {});
  } catch (error) {
    return error as AuthError;
  }
  throw new Error("did not fail");
}

describe("authRequest", () => {
  it("posts JSON without a bearer token and bypasses the cache", async () => {
    localStorage.setItem(
      "orvex-auth-v2",
      JSON.stringify({ sessions: [{ id: "1:", accessToken: "secret" }], activeId: "1:" }),
    );
    const fetchMock = answer(200, '{"ok":true}');
    await expect(authRequest("/auth/login", { login: "a" })).resolves.toEqual({ ok: true });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/v1\/auth\/login$/);
    expect(init).toMatchObject({ method: "POST", cache: "no-store", body: '{"login":"a"}' });
    expect(JSON.stringify(init.headers)).not.toContain("Bearer");
    localStorage.clear();
  });

  it("uses GET without a body unless POST is forced", async () => {
    const fetchMock = answer(200, "");
    await expect(authRequest("/auth/methods")).resolves.toEqual({});
    await authRequest("/auth/device-link/start", undefined, undefined, true);
    expect(fetchMock.mock.calls.map((c) => (c as unknown as [string, RequestInit])[1].method)).toEqual(["GET", "POST"]);
  });

  it.each([
    ["/auth/login", 401, { error: "auth/invalid_credentials" }, "Неверный логин или пароль."],
    [
      "/auth/register",
      400,
      { error: "auth/weak_password", reason: "too_common" },
      "Этот пароль слишком распространен. Используйте другой пароль.",
    ],
    [
      "/auth/register",
      400,
      { error: "auth/weak_password", reason: "new_rule" },
      "Пароль не соответствует требованиям. Используйте другой пароль.",
    ],
    [
      "/auth/forgot-password",
      403,
      { error: "auth/feature_unavailable" },
      "Восстановление пароля сейчас недоступно. Обратитесь к администратору компании.",
    ],
    [
      "/auth/register/send-code",
      403,
      { error: "auth/feature_unavailable" },
      "Регистрация сейчас недоступна. Доступ выдает администратор компании.",
    ],
    ["/auth/login/verify-code", 403, { error: "auth/feature_unavailable" }, "Этот способ входа сейчас недоступен."],
    ["/auth/login", 429, { error: "rate_limited" }, "Слишком много запросов. Повторите позже."],
    ["/auth/login", 500, "not json", "Не удалось выполнить запрос. Повторите позже."],
  ])("%s %s %j → %s", async (path, status, body, message) => {
    const error = await failure(path, status, body);
    expect(error).toBeInstanceOf(AuthError);
    expect(error.message).toBe(message);
  });

  it("keeps the server's code and turns a network failure into network/unavailable", async () => {
    expect((await failure("/auth/login", 403, { error: "tenant_suspended" })).code).toBe("tenant_suspended");
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => {
        throw new TypeError("Failed to fetch");
      }),
    );
    await expect(authRequest("/auth/login", {})).rejects.toMatchObject({
      code: "network/unavailable",
      message: "Не удалось связаться с сервером. Проверьте сеть и повторите.",
    });
  });

  it("lets a cancellation stay a cancellation", async () => {
    const controller = new AbortController();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => {
        throw new DOMException("aborted", "AbortError");
      }),
    );
    controller.abort();
    await expect(authRequest("/auth/login", {}, controller.signal)).rejects.toMatchObject({ name: "AbortError" });
  });
});
