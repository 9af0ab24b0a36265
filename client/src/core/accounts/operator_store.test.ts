import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { recordPage } from "../testing/accounts";
import { fakeFetch, json } from "../testing/fake_http";
import { OperatorSessionStore } from ".";

let page: ReturnType<typeof recordPage>;

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  OperatorSessionStore.reload();
  page = recordPage();
});

afterEach(() => {
  page.restore();
  vi.unstubAllGlobals();
});

const stored = () => JSON.parse(localStorage.getItem("orvex-staff-auth-v2") ?? "null");

describe("OperatorSessionStore", () => {
  it("moves the older single session over once", () => {
    localStorage.setItem(
      "orvex-staff-auth",
      JSON.stringify({ token: "t", identifier: "ops@x", role: "superadmin", expiresAt: 5 }),
    );
    OperatorSessionStore.reload();
    expect(stored()).toEqual({
      sessions: [
        { id: "ops@x", token: "t", refreshToken: null, role: "superadmin", identifier: "ops@x", expiresAt: 5 },
      ],
      activeId: "ops@x",
    });
    expect(localStorage.getItem("orvex-staff-auth")).toBeNull();
  });

  it("saves a sign-in answer with its expiry, keeping an earlier refresh token", () => {
    OperatorSessionStore.saveAnswer({ token: "a", refresh_token: "r1", role: "support" }, "s@x", 1_000);
    const s = OperatorSessionStore.saveAnswer({ token: "b", role: "support", expires_in: 60 }, "s@x", 2_000);
    expect(s).toMatchObject({ token: "b", refreshToken: "r1", expiresAt: 62_000 });
    expect(stored().sessions).toHaveLength(1);
    expect(localStorage.getItem("orvex-staff-last-id")).toBe("s@x");
    expect(OperatorSessionStore.isSignedIn(61_999)).toBe(true);
    expect(OperatorSessionStore.isSignedIn(62_000)).toBe(false);
    expect(OperatorSessionStore.isReadOnly()).toBe(true);
    expect(OperatorSessionStore.saveAnswer({ token: "c" }, "n@x", 0).expiresAt).toBe(28_800_000);
  });

  it.each([
    [401, { error: "bad" }, "Неверные данные или код"],
    [403, { error: "ip_not_allowed" }, "ip_not_allowed"],
    [500, undefined, "Ошибка входа (500)"],
  ])("sign-in failure %i says %j", async (status, body, message) => {
    fakeFetch(() => json(status, body));
    await expect(OperatorSessionStore.login("a", "b", "123456")).rejects.toMatchObject({ status, message });
  });

  it("renews single-flight; a 401 with an error text answers false", async () => {
    OperatorSessionStore.saveAnswer({ token: "a", refresh_token: "r1", role: "superadmin" }, "o@x");
    const sent = fakeFetch(() => json(200, { token: "a2", refresh_token: "r2", role: "superadmin" }));
    await expect(Promise.all([OperatorSessionStore.refresh(), OperatorSessionStore.refresh()])).resolves.toEqual([
      true,
      true,
    ]);
    expect(sent).toHaveLength(1);
    expect(OperatorSessionStore.current()?.token).toBe("a2");
    fakeFetch(() => json(401, { error: "dead" }));
    await expect(OperatorSessionStore.refresh()).resolves.toBe(false);
    fakeFetch(() => json(200, {}));
    await expect(OperatorSessionStore.refresh()).rejects.toMatchObject({
      message: "Не удалось обновить сессию. Повторите позже.",
    });
  });

  it("re-entry needs a remembered identifier", async () => {
    await expect(OperatorSessionStore.reauth("1")).rejects.toMatchObject({
      message: "Нет сохраненного входа — войдите с паролем.",
    });
    localStorage.setItem("orvex-staff-last-id", "o@x");
    fakeFetch(() => json(401, {}));
    await expect(OperatorSessionStore.reauth("1")).rejects.toMatchObject({ message: "Неверный код" });
  });

  it("switching to an expired operator that cannot renew remembers it and sets the reason", async () => {
    OperatorSessionStore.saveAnswer({ token: "a", role: "superadmin", expires_in: 1 }, "old@x", 0);
    OperatorSessionStore.saveAnswer({ token: "b", role: "superadmin" }, "new@x");
    await expect(OperatorSessionStore.switchTo("old@x")).resolves.toBe(false);
    expect(localStorage.getItem("orvex-staff-last-id")).toBe("old@x");
    expect(sessionStorage.getItem("orvex-staff-logout-reason")).toBe("expired");
    expect(page.loads).toEqual(["/staff/"]);
  });

  it("sign-out for expiry keeps the console address to come back to", () => {
    OperatorSessionStore.saveAnswer({ token: "a", refresh_token: "r", role: "superadmin" }, "o@x");
    const sent = fakeFetch(() => json(204));
    window.history.replaceState(null, "", "/staff/companies/?id=4");
    OperatorSessionStore.logout("expired");
    expect(sent[0]).toMatchObject({ path: "/platform/auth/logout", body: { refresh_token: "r" } });
    expect(sessionStorage.getItem("orvex-staff-return")).toBe("/staff/companies/?id=4");
    expect(OperatorSessionStore.isSignedIn()).toBe(false);
  });
});
