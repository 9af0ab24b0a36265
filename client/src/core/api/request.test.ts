import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AccountStore } from "../accounts";
import { API_BASE, API_ROOT } from "../config";
import { recordPage, resetDevice, session, signIn } from "../testing/accounts";
import { fakeFetch, json, type SentRequest } from "../testing/fake_http";
import {
  ApiError,
  NetError,
  apiClient,
  apiRequest,
  apiUrl,
  downloadFile,
  errorMessageFor,
  failureText,
  fetchImageUrl,
  fileUrl,
} from ".";

const U1 = session("u1", "c1", "a");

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

function renewalAnswer(token: string, user = U1.user, company: string | null = U1.company) {
  return { access_token: `access-${token}`, refresh_token: `refresh-${token}`, user, company };
}

describe("apiRequest", () => {
  it("sends only non-empty query entries, bearer token and JSON body", async () => {
    signIn([U1]);
    const sent = fakeFetch(() => json(200, { ok: true }));
    await apiRequest("/tickets", { query: { page: 0, q: "", x: null, y: undefined } });
    await apiRequest("tickets", { body: {} });
    const form = new FormData();
    await apiClient.upload("/upload", form);

    expect(sent[0]).toMatchObject({ method: "GET", url: `${API_BASE}/tickets?page=0` });
    expect(sent[0].headers.authorization).toBe("Bearer access-a");
    expect(sent[1]).toMatchObject({ method: "POST", path: "/tickets", body: {} });
    expect(sent[1].headers["content-type"]).toBe("application/json");
    expect(sent[2].body).toBe(form);
    expect(sent[2].headers["content-type"]).toBeUndefined();
  });

  it.each([
    ["204", () => new Response(null, { status: 204 }), undefined],
    ["empty text", () => new Response("", { status: 200 }), undefined],
    ["JSON", () => json(200, [1, 2]), [1, 2]],
  ])("decodes a %s answer", async (_name, answer, expected) => {
    fakeFetch(answer);
    await expect(apiRequest("/x")).resolves.toEqual(expected);
  });

  it("gives a blob when asked", async () => {
    fakeFetch(() => new Response("PDF", { status: 200 }));
    const blob = await apiRequest<Blob>("/x", { responseType: "blob" });
    expect(await blob.text()).toBe("PDF");
  });

  it.each([
    [403, { error: "forbidden" }, "Недостаточно прав для этого действия.", "forbidden", true],
    [409, { code: "module_disabled", error: "other" }, "Модуль не подключен для компании.", "module_disabled", true],
    [422, { error: "bad_title", message: "Название слишком длинное" }, "Название слишком длинное", "bad_title", true],
    [502, undefined, "Ошибка запроса (502)", undefined, false],
    [500, { error: "boom" }, "Ошибка запроса (500)", "boom", false],
  ])("turns status %i with %j into ApiError %j", async (status, body, message, code, fromAnswer) => {
    fakeFetch(() => json(status, body));
    const error = await apiRequest("/x").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: "ApiError", status, message, code, offline: false, fromAnswer });
  });

  it("a 403 tenant_suspended fails with its text and turns the account to the support scope", async () => {
    signIn([U1]);
    fakeFetch(() => json(403, { error: "tenant_suspended" }));
    await expect(apiRequest("/x")).rejects.toMatchObject({
      status: 403,
      message: "Доступ компании приостановлен. Свяжитесь с поддержкой.",
    });
    expect(AccountStore.snapshot().scope).toBe("support");
    expect(JSON.parse(localStorage.getItem("orvex-auth-v2")!).sessions[0].scope).toBe("support");
  });

  it("a network failure is the offline error; a cancellation stays a cancellation", async () => {
    fakeFetch(() => {
      throw new TypeError("Failed to fetch");
    });
    const offline = await apiRequest("/x").catch((e: unknown) => e);
    expect(offline).toBeInstanceOf(NetError);
    expect(offline).toMatchObject({
      status: 0,
      offline: true,
      code: "network_unreachable",
      message: "Не удалось связаться с сервером. Проверьте подключение к интернету и повторите попытку.",
    });

    const controller = new AbortController();
    controller.abort();
    await expect(apiRequest("/x", { signal: controller.signal })).rejects.toMatchObject({ name: "AbortError" });
  });
});

describe("apiRequest renewal on 401", () => {
  it("concurrent 401s share one renewal and both repeat with the new token", async () => {
    signIn([U1]);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const sent = fakeFetch(async (req) => {
      if (req.path === "/auth/refresh") {
        await gate;
        return json(200, renewalAnswer("b"));
      }
      return req.headers.authorization === "Bearer access-b" ? json(200, { path: req.path }) : json(401, {});
    });
    const one = apiRequest("/one");
    const two = apiRequest("/two");
    await vi.waitFor(() => expect(sent.filter((r) => r.path === "/auth/refresh")).toHaveLength(1));
    release();
    await expect(Promise.all([one, two])).resolves.toEqual([{ path: "/one" }, { path: "/two" }]);
    expect(sent.filter((r) => r.path === "/auth/refresh")).toHaveLength(1);
    expect(sent.find((r) => r.path === "/auth/refresh")!.headers.authorization).toBeUndefined();
    expect(AccountStore.snapshot().accessToken).toBe("access-b");
  });

  it("a 401 that arrives after another request renewed fails with the abort error instead of repeating", async () => {
    signIn([U1]);
    let releaseLate!: () => void;
    const late = new Promise<void>((r) => (releaseLate = r));
    const sent = fakeFetch(async (req: SentRequest) => {
      if (req.path === "/auth/refresh") return json(200, renewalAnswer("b"));
      if (req.path === "/late") {
        await late;
        return json(401, {});
      }
      return req.headers.authorization === "Bearer access-b" ? json(200, {}) : json(401, {});
    });
    const slow = apiRequest("/late");
    await apiRequest("/fast");
    releaseLate();
    await expect(slow).rejects.toMatchObject({ name: "AbortError", message: "Аккаунт изменен" });
    expect(sent.filter((r) => r.path === "/late")).toHaveLength(1);
  });

  it("a second 401 after renewing is an ordinary error", async () => {
    signIn([U1]);
    fakeFetch((req) => (req.path === "/auth/refresh" ? json(200, renewalAnswer("b")) : json(401, {})));
    await expect(apiRequest("/x")).rejects.toMatchObject({ status: 401, message: "Ошибка запроса (401)" });
    expect(page.loads).toEqual([]);
  });

  it("a dead refresh token signs the active account out", async () => {
    const other = session("u2", "c1", "z");
    signIn([U1, other], U1.id);
    fakeFetch((req) =>
      req.path === "/auth/refresh" ? json(401, { error: "auth/invalid_refresh_token" }) : json(401, {}),
    );
    await expect(apiRequest("/x")).rejects.toMatchObject({
      name: "ApiError",
      status: 401,
      message: "Сессия истекла. Войдите снова.",
    });
    await vi.waitFor(() => expect(page.loads).toEqual(["/cabinet/"]));
    expect(AccountStore.snapshot().accounts.map((a) => a.id)).toEqual([other.id]);
  });

  it("requests refused together with a dead refresh token sign out one account, not the next", async () => {
    const other = session("u2", "c1", "z");
    signIn([U1, other], U1.id);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    fakeFetch(async (req) => {
      if (req.path !== "/auth/refresh") return json(401, {});
      await gate;
      return json(401, { error: "auth/invalid_refresh_token" });
    });
    const results = Promise.allSettled([apiRequest("/one"), apiRequest("/two")]);
    await vi.waitFor(() => expect(AccountStore.snapshot().accounts).toHaveLength(2));
    release();
    const [one, two] = await results;
    expect(one).toMatchObject({ status: "rejected", reason: { status: 401 } });
    expect(two).toMatchObject({ status: "rejected", reason: { name: "AbortError" } });
    await vi.waitFor(() => expect(page.loads).toEqual(["/cabinet/"]));
    expect(AccountStore.snapshot().accounts.map((a) => a.id)).toEqual([other.id]);
  });

  it("a renewal that cannot be trusted propagates and keeps the session", async () => {
    signIn([U1]);
    fakeFetch((req) => (req.path === "/auth/refresh" ? json(500, {}) : json(401, {})));
    await expect(apiRequest("/x")).rejects.toMatchObject({ status: 503, code: "auth/refresh_unavailable" });
    expect(AccountStore.snapshot().accessToken).toBe("access-a");
    expect(page.loads).toEqual([]);
  });
});

describe("errorMessageFor", () => {
  it.each([
    [{ code: "tenant_read_only" }, "Доступ ограничен — доступны просмотр и выгрузка."],
    [{ error: "storage_unavailable" }, "Хранилище файлов временно недоступно. Повторите позже."],
    [{ error: "unknown", message: "Текст сервера" }, "Текст сервера"],
    [{ error: "unknown" }, ""],
    [undefined, ""],
    ["not an object", ""],
  ])("%j → %j", (body, text) => {
    expect(errorMessageFor(body)).toBe(text);
  });
});

describe("fileUrl", () => {
  beforeEach(() => signIn([{ ...U1, accessToken: "a b&c" }]));
  const token = "token=a%20b%26c";

  it.each<[string, string | null | undefined, string | undefined]>([
    ["empty", "", undefined],
    ["absent", null, undefined],
    ["bare key", "ab/c.jpg", `${API_BASE}/files/ab/c.jpg?${token}`],
    ["key with a leading slash", "/ab.jpg", `${API_BASE}/files/ab.jpg?${token}`],
    ["API files path", "/api/v1/files/k.png", `${API_ROOT}/api/v1/files/k.png?${token}`],
    ["API files path with a query", "/api/v1/files/k.png?w=1", `${API_ROOT}/api/v1/files/k.png?w=1&${token}`],
    ["API files path with a token", "/api/v1/files/k.png?token=x", `${API_ROOT}/api/v1/files/k.png?token=x`],
    ["absolute on the API origin", `${API_ROOT}/api/v1/files/k`, `${API_ROOT}/api/v1/files/k?${token}`],
    ["absolute with a token", `${API_ROOT}/api/v1/files/k?token=old`, `${API_ROOT}/api/v1/files/k?token=old`],
    ["absolute elsewhere", "https://cdn.example.net/api/v1/files/k", "https://cdn.example.net/api/v1/files/k"],
    ["absolute without the files path", `${API_ROOT}/media/k`, `${API_ROOT}/media/k`],
  ])("%s", (_name, ref, expected) => {
    expect(fileUrl(ref)).toBe(expected);
  });

  it("leaves the address alone without a token", () => {
    resetDevice();
    expect(fileUrl("k")).toBe(apiUrl("/files/k"));
  });
});

describe("fetchImageUrl and downloadFile", () => {
  it("fetchImageUrl renews once on 401 without signing out", async () => {
    signIn([U1]);
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: vi.fn(() => "blob:img") }));
    fakeFetch((req) => {
      if (req.path === "/auth/refresh") return json(200, renewalAnswer("b"));
      return req.headers.authorization === "Bearer access-b" ? new Response("img") : json(401, {});
    });
    await expect(fetchImageUrl("/files/x")).resolves.toBe("blob:img");

    fakeFetch((req) => (req.path === "/auth/refresh" ? json(401, { error: "dead" }) : json(401, {})));
    await expect(fetchImageUrl("/files/x")).rejects.toMatchObject({
      status: 401,
      message: "Не удалось загрузить изображение (401)",
    });
    expect(page.loads).toEqual([]);
  });

  it.each([
    [{ error: "forbidden" }, "Недостаточно прав для этого действия."],
    [{ error: "journal_empty" }, "journal_empty"],
    [undefined, "Не удалось выгрузить файл (500)"],
  ])("downloadFile failure with %j says %j and carries no code", async (body, message) => {
    fakeFetch(() => json(body ? 400 : 500, body));
    const error = await downloadFile("/journals/pdf", { filename: "j.pdf" }).catch((e: unknown) => e);
    expect(error).toMatchObject({ message, code: undefined });
  });

  it("downloadFile posts the body and clicks a link named after the file", async () => {
    const sent = fakeFetch(() => new Response("PDF"));
    const create = vi.fn(() => "blob:file");
    const revoke = vi.fn();
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: create, revokeObjectURL: revoke }));
    const clicked: string[] = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this.download);
    });
    await downloadFile("/reports/x", { body: { period: "2026-03" }, filename: "Отчет.pdf" });
    click.mockRestore();
    expect(sent[0]).toMatchObject({ method: "POST", body: { period: "2026-03" } });
    expect(clicked).toEqual(["Отчет.pdf"]);
    expect(revoke).toHaveBeenCalledWith("blob:file");
    expect(document.querySelectorAll("a[download]")).toHaveLength(0);
  });
});

describe("failureText", () => {
  const FIXED = "Не удалось загрузить заявки.";
  const answered = new ApiError(422, "Название слишком длинное", "bad_title", undefined, { fromAnswer: true });
  const generic = new ApiError(500, "Ошибка запроса (500)", "boom", undefined, { fromAnswer: false });
  const offline = new NetError(0, "Не удалось связаться с сервером.", "network_unreachable");

  it.each([
    ["the answer's own message", answered, FIXED, "Название слишком длинное"],
    ["a generic status text", generic, FIXED, FIXED],
    ["a network failure", offline, FIXED, FIXED],
    ["a generic text with no fixed text of the screen", generic, "", "Ошибка запроса (500)"],
    [
      "a refusal raised with a ready text",
      new Error("Дождитесь сохранения заявки."),
      FIXED,
      "Дождитесь сохранения заявки.",
    ],
    ["a programming fault", new TypeError("x is undefined"), FIXED, FIXED],
    ["something that is not an error", "boom", FIXED, FIXED],
    ["an error without text", new Error(""), FIXED, FIXED],
  ])("%s", (_name, error, fixed, shown) => {
    expect(failureText(error, fixed)).toBe(shown);
  });

  it("a real answer without a message gives the screen's text, one with a message gives the message", async () => {
    fakeFetch(() => json(503, {}));
    expect(failureText(await apiRequest("/x").catch((e: unknown) => e), FIXED)).toBe(FIXED);
    fakeFetch(() => json(409, { error: "ticket_closed", message: "Заявка уже закрыта." }));
    expect(failureText(await apiRequest("/x").catch((e: unknown) => e), FIXED)).toBe("Заявка уже закрыта.");
    fakeFetch(() => {
      throw new TypeError("Failed to fetch");
    });
    expect(failureText(await apiRequest("/x").catch((e: unknown) => e), FIXED)).toBe(FIXED);
  });
});
