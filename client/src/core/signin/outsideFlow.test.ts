import { describe, expect, it, vi } from "vitest";
import { AuthError } from "./errors";
import { LoginFlow, type LoginDeps } from "./loginFlow";
import type { AuthBody } from "./authRequest";

type Reply = AuthBody | AuthError;
const session = { access_token: "a", refresh_token: "r", user: { id: "u1" }, company: "demo" };

function flowWith(replies: Record<string, Reply[]>, deps: Partial<LoginDeps> = {}) {
  const calls: { path: string; body?: AuthBody }[] = [];
  const navigate = vi.fn();
  const save = vi.fn<LoginDeps["save"]>(() => false);
  const request = (async (path: string, body?: AuthBody) => {
    calls.push({ path, body });
    const reply = replies[path.split("?")[0]]?.shift();
    if (!reply) throw new Error(`unexpected call ${path}`);
    if (reply instanceof AuthError) throw reply;
    return reply;
  }) as LoginDeps["request"];
  const flow = new LoginFlow({
    request,
    save,
    navigate,
    search: () => "",
    now: () => 1_000,
    location: () => ({ pathname: "/login/", search: "", origin: "http://localhost:8787", hostname: "localhost" }),
    session: () => sessionStorage,
    replaceAddress: vi.fn(),
    visible: () => true,
    desktop: () => false,
    passkeys: () => null,
    drawQr: async (text) => `qr:${text}`,
    ...deps,
  });
  return { flow, calls, navigate, save, state: () => flow.store.getState() };
}

const yandexOn = {
  yandexWeb: true,
  yandexClientId: "orvex-local",
  max: true,
  companyCreation: false,
  emailRegistration: false,
};

describe("the identity provider's start", () => {
  it.each([
    ["a return to this page", "http://localhost:8787/login/", false, null],
    [
      "a return to another site",
      "https://elsewhere.example/login",
      false,
      "Вход через Яндекс ID доступен на orvex.ru.",
    ],
    [
      "the public site outside the shell",
      "https://orvex.ru/login",
      false,
      "Вход через Яндекс ID доступен на orvex.ru.",
    ],
    ["the public site inside the shell", "https://orvex.ru/login", true, null],
    // The shell's page is on its own scheme: the provider returns to the public site's page,
    // which the shell forwards into the embedded one.
    ["this server's page inside the shell", "http://127.0.0.1:8787/login/", true, null, "https://orvex.ru/login"],
  ])("%s", async (_name, redirectUri, desktop, message, expectedReturn?: string) => {
    const t = flowWith(
      { "/auth/methods": [{ ...yandexOn, yandexRedirectUri: redirectUri }] },
      { desktop: () => desktop },
    );
    await t.flow.loadMethods();
    await t.flow.signInWithYandex();
    if (message) {
      expect(t.state().message).toBe(message);
      expect(t.navigate).not.toHaveBeenCalled();
    } else {
      const url = new URL(t.navigate.mock.calls[0][0] as string);
      expect(url.searchParams.get("redirect_uri")).toBe(expectedReturn ?? redirectUri);
    }
  });

  it("names the return address it used when it exchanges the code", async () => {
    sessionStorage.setItem(
      "orvex-yandex-web",
      JSON.stringify({
        state: "w.s",
        verifier: "v".repeat(64),
        search: "",
        purpose: "login",
        pathname: "/login/",
        redirectUri: "https://orvex.ru/login",
      }),
    );
    const t = flowWith(
      { "/auth/yandex": [session] },
      {
        location: () => ({ pathname: "/login/", search: "?code=c&state=w.s", origin: "orvex://app", hostname: "app" }),
      },
    );
    await t.flow.resumeProvider();
    expect(t.calls[0]).toEqual({
      path: "/auth/yandex",
      body: { code: "c", codeVerifier: "v".repeat(64), redirectUri: "https://orvex.ru/login" },
    });
  });

  it("is refused without the provider's settings", async () => {
    const t = flowWith({ "/auth/methods": [{ yandexWeb: true }] });
    await t.flow.loadMethods();
    await t.flow.signInWithYandex();
    expect(t.state().message).toBe("Вход через Яндекс ID сейчас недоступен.");
  });

  it("signs nobody in when the returned state is not the saved one", async () => {
    sessionStorage.setItem(
      "orvex-yandex-web",
      JSON.stringify({ state: "w.mine", verifier: "v".repeat(64), search: "", purpose: "login", pathname: "/login/" }),
    );
    const t = flowWith(
      {},
      {
        location: () => ({
          pathname: "/login/",
          search: "?code=c&state=w.forged",
          origin: "http://localhost:8787",
          hostname: "localhost",
        }),
      },
    );
    await t.flow.resumeProvider();
    expect(t.calls).toEqual([]);
    expect(t.state().message).toBe("Не удалось подтвердить вход через Яндекс ID. Начните вход заново.");
  });
});

describe("the messenger link", () => {
  it.each(["http://max.ru/bot?start=t", "https://max.ru.evil.example/bot", "javascript:alert(1)"])(
    "refuses the deep link %s",
    async (deepLink) => {
      const t = flowWith({ "/auth/methods": [yandexOn], "/auth/login/max/start": [{ token: "t", deepLink }] });
      await t.flow.loadMethods();
      await t.flow.startMax();
      expect(t.state().message).toBe("Не удалось открыть вход через MAX. Повторите позже.");
    },
  );

  it("polls until the messenger confirms, then signs in; an expired link says so", async () => {
    vi.useFakeTimers();
    try {
      const t = flowWith({
        "/auth/methods": [yandexOn, yandexOn],
        "/auth/login/max/start": [
          { token: "t1", pollKey: "k1", deepLink: "https://max.ru/orvex_bot?start=t1", pollIntervalMs: 2000 },
          { token: "t2", pollKey: "k2", deepLink: "https://web.max.ru/orvex_bot?start=t2" },
        ],
        "/auth/login/max/poll": [{ status: "pending" }, session, { status: "expired" }],
      });
      await t.flow.loadMethods();
      await t.flow.startMax();
      expect(t.state()).toMatchObject({ step: "provider", provider: "max" });
      expect(t.state().messenger?.qr).toBe("qr:https://max.ru/orvex_bot?start=t1");
      await vi.advanceTimersByTimeAsync(2000);
      expect(t.navigate).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(2000);
      expect(t.calls.filter((c) => c.path.startsWith("/auth/login/max/poll"))[0].path).toBe(
        "/auth/login/max/poll?token=t1&key=k1",
      );
      expect(t.navigate).toHaveBeenCalledWith("/cabinet/");

      const u = flowWith({
        "/auth/methods": [yandexOn],
        "/auth/login/max/start": [{ token: "t2", pollKey: "k2", deepLink: "https://web.max.ru/orvex_bot?start=t2" }],
        "/auth/login/max/poll": [{ status: "expired" }],
      });
      await u.flow.loadMethods();
      await u.flow.startMax();
      await vi.advanceTimersByTimeAsync(2500);
      expect(u.state()).toMatchObject({
        messengerExpired: true,
        message: "Срок подтверждения истек. Начните вход заново.",
      });
      await vi.advanceTimersByTimeAsync(10_000);
      expect(u.calls.filter((c) => c.path.startsWith("/auth/login/max/poll"))).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("passkeys", () => {
  const begin = {
    ceremony_id: "c1",
    publicKey: { challenge: "AAEC_w", rpId: "localhost", allowCredentials: [{ id: "AQI" }] },
  };
  const bytes = (...b: number[]) => new Uint8Array(b).buffer;

  it("asks the browser with decoded options and sends the assertion in Base64url", async () => {
    const get = vi.fn(async () => ({
      id: "AQI",
      rawId: bytes(1, 2),
      type: "public-key",
      response: {
        clientDataJSON: bytes(123),
        authenticatorData: bytes(250, 251),
        signature: bytes(255),
        userHandle: null,
      },
    }));
    const t = flowWith(
      { "/auth/passkey/login/begin": [begin], "/auth/passkey/login/finish": [session] },
      { passkeys: () => ({ get }) as unknown as CredentialsContainer },
    );
    await t.flow.signInWithPasskey();
    const options = (get.mock.calls[0] as unknown as [CredentialRequestOptions])[0].publicKey!;
    expect([...new Uint8Array(options.challenge as ArrayBuffer)]).toEqual([0, 1, 2, 255]);
    expect([...new Uint8Array(options.allowCredentials![0].id as ArrayBuffer)]).toEqual([1, 2]);
    expect(t.calls[1].body).toEqual({
      ceremony_id: "c1",
      credential: {
        id: "AQI",
        rawId: "AQI",
        type: "public-key",
        response: { clientDataJSON: "ew", authenticatorData: "-vs", signature: "_w", userHandle: null },
      },
    });
    expect(t.navigate).toHaveBeenCalledWith("/cabinet/");
  });

  it.each([
    ["no browser support", null, begin, "Этот браузер не поддерживает ключ доступа. Войдите по коду из письма."],
    [
      "another site's RP ID",
      "prompt",
      { ...begin, publicKey: { ...begin.publicKey, rpId: "orvex.ru" } },
      "Вход по ключу доступа доступен на orvex.ru.",
    ],
    ["a closed prompt", "cancel", begin, ""],
  ])("%s", async (_name, browser, beginAnswer, message) => {
    const get = vi.fn(async () => {
      throw new DOMException("closed", "NotAllowedError");
    });
    const t = flowWith(
      { "/auth/passkey/login/begin": [beginAnswer] },
      { passkeys: () => (browser ? ({ get } as unknown as CredentialsContainer) : null) },
    );
    await t.flow.signInWithPasskey();
    expect(t.state().message).toBe(message);
    expect(t.calls.some((c) => c.path === "/auth/passkey/login/finish")).toBe(false);
    if (browser === "prompt") expect(get).not.toHaveBeenCalled();
  });

  it("is not offered inside the desktop shell", () => {
    expect(flowWith({}, { desktop: () => true }).flow.passkeyOffered()).toBe(false);
    expect(flowWith({}).flow.passkeyOffered()).toBe(true);
  });
});
