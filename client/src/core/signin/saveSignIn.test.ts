import { beforeEach, describe, expect, it, vi } from "vitest";
import { saveSignIn } from "./saveSignIn";

const saved = () => JSON.parse(localStorage.getItem("orvex-auth-v2") ?? "null");

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe("saveSignIn", () => {
  it("replaces the session of the same account, appends it last and makes it active", () => {
    const old = { id: "7:c1", accessToken: "old", refreshToken: "r0", user: { id: "7" }, company: "c1", scope: null };
    const other = { id: "8:c1", accessToken: "x", refreshToken: "y", user: { id: "8" }, company: "c1", scope: null };
    localStorage.setItem("orvex-auth-v2", JSON.stringify({ sessions: [old, other], activeId: "8:c1" }));
    sessionStorage.setItem("orvex-support-session", "{}");
    const operator = saveSignIn(
      { access_token: "new", refresh_token: "r1", user: { id: 7, name: "Петров" }, company: "c1" },
      "p@demo.ru",
    );
    expect(operator).toBe(false);
    const state = saved();
    expect(state.activeId).toBe("7:c1");
    expect(state.sessions.map((s: { id: string; accessToken: string }) => [s.id, s.accessToken])).toEqual([
      ["8:c1", "x"],
      ["7:c1", "new"],
    ]);
    expect(sessionStorage.getItem("orvex-support-session")).toBeNull();
  });

  it("saves an operator session under the typed identifier", () => {
    const operator = saveSignIn(
      { staff: true, token: "t", refresh_token: "r", role: "support", expires_in: 60 },
      " ops@orvex.ru ",
    );
    expect(operator).toBe(true);
    const staff = JSON.parse(localStorage.getItem("orvex-staff-auth-v2") ?? "null");
    expect(staff.activeId).toBe("ops@orvex.ru");
    expect(staff.sessions[0]).toMatchObject({
      token: "t",
      refreshToken: "r",
      role: "support",
      identifier: "ops@orvex.ru",
    });
    expect(localStorage.getItem("orvex-staff-last-id")).toBe("ops@orvex.ru");
  });

  it.each([
    [{ access_token: "a", user: { id: 1 } }],
    [{ access_token: "a", refresh_token: "r", user: {} }],
    [{ staff: true, token: "t", role: "owner" }],
  ])("refuses an incomplete answer %j", (answer) => {
    expect(() => saveSignIn(answer, "x")).toThrow(
      "Не удалось сохранить вход. Разрешите хранение данных сайта и повторите.",
    );
  });

  it("reports a browser that refuses storage", () => {
    const spy = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    expect(() => saveSignIn({ access_token: "a", refresh_token: "r", user: { id: 1 } }, "x")).toThrow(
      /Не удалось сохранить вход/,
    );
    spy.mockRestore();
  });
});
