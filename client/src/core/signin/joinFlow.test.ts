import { describe, expect, it, vi } from "vitest";
import { AuthError } from "./errors";
import { JoinFlow, type JoinDeps, tokenOfFragment } from "./joinFlow";
import type { AuthBody } from "./authRequest";

function flowWith(replies: Record<string, (AuthBody | AuthError)[]>) {
  const calls: { path: string; body?: AuthBody }[] = [];
  const request = (async (path: string, body?: AuthBody) => {
    calls.push({ path, body });
    const reply = replies[path]?.shift();
    if (!reply) throw new Error(`unexpected ${path}`);
    if (reply instanceof AuthError) throw reply;
    return reply;
  }) as JoinDeps["request"];
  const navigate = vi.fn();
  const save = vi.fn(() => false);
  const flow = new JoinFlow({ request, navigate, save, now: () => 0 });
  return { flow, calls, navigate, save, state: () => flow.store.getState() };
}

describe("joining a team by link", () => {
  it("reads the token from the fragment only", () => {
    expect(tokenOfFragment("#token=a%2Bb&x=1")).toBe("a+b");
    expect(tokenOfFragment("")).toBe("");
  });

  it("says so when the link has no invitation", async () => {
    const t = flowWith({});
    await t.flow.open("");
    expect(t.state()).toMatchObject({
      step: "invalid",
      message: "В ссылке нет приглашения. Полную ссылку выдает руководитель компании.",
    });
    expect(t.calls).toEqual([]);
  });

  it("does not join twice when the sign-in after joining is retried", async () => {
    const t = flowWith({
      "/auth/company/team-link/preview": [{ company: "Лифт-Сервис Демо", role_name: "Механик" }],
      "/auth/login/request-code": [{ ok: true }],
      "/auth/company/team-link/join": [{ company: "demo" }],
      "/auth/login/verify-code": [
        new AuthError("x", "auth/invalid_code", 401),
        { access_token: "a", refresh_token: "r", user: { id: 9 }, company: "demo" },
      ],
    });
    await t.flow.open("#token=tok");
    expect(t.state()).toMatchObject({ step: "details", company: "Лифт-Сервис Демо", roleName: "Механик" });
    t.flow.update({ name: "Петр Новиков", email: "petr@mail.ru" });
    await t.flow.requestCode();
    t.flow.update({ code: "123456" });
    await t.flow.submitCode();
    expect(t.state().message).toBe("Код неверный или истек. Проверьте код или получите новый.");
    await t.flow.submitCode();
    expect(t.calls.filter((c) => c.path === "/auth/company/team-link/join")).toHaveLength(1);
    expect(t.calls.at(-1)?.body).toEqual({ email: "petr@mail.ru", code: "123456", company: "demo" });
    expect(t.navigate).toHaveBeenCalledWith("/cabinet/");
  });

  it.each([
    [{ requires_totp: true, totp_token: "t" }, "totp"],
    [{ requires_2fa_password: true, totp_token: "t", hint: "кличка кота" }, "password"],
    [{ requires_company_selection: true }, "finished"],
  ])("continues %j on its step", async (answer, step) => {
    const t = flowWith({
      "/auth/company/team-link/preview": [{ company: "К" }],
      "/auth/login/request-code": [{ ok: true }],
      "/auth/company/team-link/join": [{ company: "demo" }],
      "/auth/login/verify-code": [answer],
    });
    await t.flow.open("#token=tok");
    t.flow.update({ name: "А", email: "a@b.ru", code: "123456" });
    await t.flow.requestCode();
    t.flow.update({ code: "123456" });
    await t.flow.submitCode();
    expect(t.state().step).toBe(step);
    if (step === "password") expect(t.state().hint).toBe("кличка кота");
  });
});
