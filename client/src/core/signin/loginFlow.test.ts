import { describe, expect, it, vi } from "vitest";
import { AuthError } from "./errors";
import { LoginFlow, type LoginDeps } from "./loginFlow";
import type { AuthBody } from "./authRequest";

type Reply = AuthBody | AuthError;

/** A flow whose server answers from a queue per path, recording every call. */
function flowWith(replies: Record<string, Reply[]>, search = "") {
  const calls: { path: string; body?: AuthBody }[] = [];
  const navigate = vi.fn();
  const save = vi.fn<LoginDeps["save"]>(() => false);
  const request = (async (path: string, body?: AuthBody) => {
    calls.push({ path, body });
    const queue = replies[path.split("?")[0]];
    const reply = queue?.shift();
    if (!reply) throw new Error(`unexpected call ${path}`);
    if (reply instanceof AuthError) throw reply;
    return reply;
  }) as LoginDeps["request"];
  const flow = new LoginFlow({ request, save, navigate, search: () => search, now: () => 1_000 });
  return { flow, calls, navigate, save, state: () => flow.store.getState() };
}

const session = { access_token: "a", refresh_token: "r", user: { id: "u1" }, company: "c2" };
const twoCompanies = [
  { schema_name: "c1", company_name: "Лифт-Сервис" },
  { schema_name: "c2", company_name: "Подъем" },
];

describe("steps that carry values to the next one", () => {
  it("keeps the password pair so a company can be chosen after a password sign-in", async () => {
    const t = flowWith({
      "/auth/login": [{ requires_company_selection: true, companies: twoCompanies }, session],
    });
    t.flow.goTo("password");
    t.flow.update({ login: "petrov@demo.ru", password: "secret1" });
    await t.flow.submitPassword();
    expect(t.state().step).toBe("company");
    expect(t.state().companies).toEqual(twoCompanies);
    expect(t.state().password).toBe("");
    await t.flow.chooseCompany("c2");
    expect(t.calls[1]).toEqual({
      path: "/auth/login",
      body: { login: "petrov@demo.ru", password: "secret1", company: "c2" },
    });
    expect(t.save).toHaveBeenCalledWith(session, "petrov@demo.ru");
    expect(t.navigate).toHaveBeenCalledWith("/cabinet/");
  });

  it("carries the second-factor token through the factor and the company choice", async () => {
    const t = flowWith({
      "/auth/login": [{ requires_totp: true, totp_token: "t1" }],
      "/auth/login/totp": [{ requires_company_selection: true, companies: twoCompanies, totp_token: "t2" }, session],
    });
    t.flow.goTo("password");
    t.flow.update({ login: "totp@demo.ru", password: "secret1" });
    await t.flow.submitPassword();
    expect(t.state()).toMatchObject({ step: "totp", totpToken: "t1", credentials: null });
    t.flow.update({ code: "123456" });
    await t.flow.submitTotp();
    expect(t.state()).toMatchObject({ step: "company", totpToken: "t2" });
    await t.flow.chooseCompany("c1");
    expect(t.calls.at(-1)).toEqual({ path: "/auth/login/totp", body: { totp_token: "t2", company: "c1" } });
    expect(t.navigate).toHaveBeenCalledTimes(1);
  });

  it("sends the e-mail code to company creation when the account has no company", async () => {
    const t = flowWith({
      "/auth/methods": [{ companyCreation: true, emailRegistration: true }],
      "/auth/login/request-code": [{ ok: true }],
      "/auth/login/verify-code": [new AuthError("нет компании", "auth/no_company", 403)],
      "/auth/create-company": [session],
    });
    await t.flow.loadMethods();
    t.flow.update({ email: "new@firm.ru" });
    await t.flow.submitEmail();
    t.flow.update({ code: "654321" });
    await t.flow.submitCode();
    expect(t.state()).toMatchObject({ step: "register", role: "company", message: "нет компании" });
    t.flow.update({ name: "Иван Петров", companyName: "ООО Лифт", inn: "7701234567" });
    await t.flow.submitRegister();
    expect(t.calls.at(-1)?.body).toMatchObject({ email: "new@firm.ru", email_code: "654321", inn: "7701234567" });
    expect(t.navigate).toHaveBeenCalledWith("/cabinet/");
  });

  it("keeps the typed password from the registration form for the account creation", async () => {
    const t = flowWith({
      "/auth/methods": [{ companyCreation: true, emailRegistration: true }],
      "/auth/register/check-email": [{ ok: true }],
      "/auth/register/send-code": [{ ok: true }],
      "/auth/register": [{ ok: true }],
    });
    await t.flow.loadMethods();
    t.flow.goTo("role");
    t.flow.chooseRole("company");
    t.flow.continueRegistration();
    t.flow.update({ name: "Анна", email: "anna@firm.ru", password: "пароль12" });
    await t.flow.submitSignupEmail();
    expect(t.state().step).toBe("signupCode");
    t.flow.update({ code: "111222" });
    await t.flow.submitSignupCode();
    expect(t.calls.at(-1)?.body).toEqual({ email: "anna@firm.ru", password: "пароль12", code: "111222", name: "Анна" });
    expect(t.state()).toMatchObject({ step: "register", credentials: { login: "anna@firm.ru", password: "пароль12" } });
  });

  it("links between steps drop everything kept", async () => {
    const t = flowWith({ "/auth/login": [{ requires_company_selection: true, companies: twoCompanies }] });
    t.flow.goTo("password");
    t.flow.update({ login: "x", password: "y" });
    await t.flow.submitPassword();
    t.flow.goTo("email");
    expect(t.state()).toMatchObject({ credentials: null, companies: null, totpToken: null, emailCode: null });
    t.flow.goTo("company");
    await t.flow.chooseCompany("c1");
    expect(t.state().message).toBe("Время подтверждения истекло. Войдите заново.");
  });
});

describe("running operations", () => {
  it("ignores a second submission while one is running", async () => {
    let release: (value: AuthBody) => void = () => {};
    const request = vi.fn(() => new Promise<AuthBody>((resolve) => (release = resolve)));
    const flow = new LoginFlow({
      request: request as unknown as LoginDeps["request"],
      now: () => 0,
      navigate: vi.fn(),
      search: () => "",
    });
    flow.update({ email: "a@b.ru" });
    const first = flow.submitEmail();
    void flow.submitEmail();
    expect(request).toHaveBeenCalledTimes(1);
    release({ ok: true });
    await first;
    expect(flow.store.getState()).toMatchObject({ step: "code", busy: false, resendDeadline: 60_000 });
  });

  it.each([
    ["auth/invalid_totp_token", "totp", "email"],
    ["auth/invalid_totp_code", "totp", "totp"],
  ])("a failure with %s on %s leaves the screen on %s with its message", async (code, _from, to) => {
    const t = flowWith({
      "/auth/login": [{ requires_totp: true, totp_token: "t" }],
      "/auth/login/totp": [new AuthError("сообщение", code, 401)],
    });
    t.flow.goTo("password");
    t.flow.update({ login: "a", password: "b" });
    await t.flow.submitPassword();
    t.flow.update({ code: "000000" });
    await t.flow.submitTotp();
    expect(t.state()).toMatchObject({ step: to, message: "сообщение", busy: false });
  });

  it("refuses a second-factor answer without its token", async () => {
    const t = flowWith({ "/auth/login": [{ requires_totp: true }] });
    t.flow.goTo("password");
    t.flow.update({ login: "a", password: "b" });
    await t.flow.submitPassword();
    expect(t.state()).toMatchObject({ step: "password", message: "Не удалось подтвердить вход. Начните вход заново." });
  });

  it("sends an operator to the console and honours a safe next", async () => {
    const t = flowWith({ "/auth/login": [session] }, "?next=%2Fcabinet%2Ftickets%2F%3Fadd%3D1%26x%3D2");
    t.flow.goTo("password");
    t.flow.update({ login: "a", password: "b" });
    await t.flow.submitPassword();
    expect(t.navigate).toHaveBeenCalledWith("/cabinet/tickets/?x=2");
  });
});

describe("the identity provider's button", () => {
  it("pressed before the sign-in methods have arrived waits for them and then leaves for the provider", async () => {
    let answer: (methods: AuthBody) => void = () => undefined;
    const navigate = vi.fn();
    const request = ((path: string) =>
      path === "/auth/methods"
        ? new Promise<AuthBody>((resolve) => (answer = resolve))
        : Promise.reject(new Error(`unexpected call ${path}`))) as LoginDeps["request"];
    const flow = new LoginFlow({ request, navigate, search: () => "", now: () => 1_000 });
    void flow.loadMethods();
    const pressed = flow.signInWithYandex();
    answer({ yandexWeb: true, yandexClientId: "orvex-local", yandexRedirectUri: `${location.origin}/login/` });
    await pressed;
    expect(flow.store.getState().message).toBe("");
    expect(new URL(navigate.mock.calls[0][0] as string).searchParams.get("client_id")).toBe("orvex-local");
  });
});
