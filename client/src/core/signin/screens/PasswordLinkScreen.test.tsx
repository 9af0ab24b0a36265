import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { AuthError } from "../errors";
import { PasswordLinkScreen, type PasswordLinkDeps } from "./PasswordLinkScreen";

beforeEach(() => window.history.replaceState(null, "", "/reset-password/?token=tok123"));
afterEach(cleanup);

function fill(password: string, repeat = password) {
  fireEvent.change(screen.getByLabelText("Новый пароль", { selector: "input" }), { target: { value: password } });
  fireEvent.change(screen.getByLabelText("Повторите пароль"), { target: { value: repeat } });
}

function renderWith(deps: Partial<PasswordLinkDeps>, variant: "reset" | "invite" = "reset") {
  render(<PasswordLinkScreen variant={variant} deps={deps} />);
}

describe("setting a password from a link", () => {
  it.each([
    ["too_short", "Пароль должен быть не короче 6 символов."],
    ["too_common", "Такой пароль слишком часто встречается. Выберите другой."],
    ["contains_login", "Пароль не должен содержать логин или адрес почты."],
    // A refusal for a reason this page does not know must not claim the password is short.
    ["needs_symbols", "Пароль не соответствует требованиям. Используйте другой пароль."],
  ])("explains the refusal %s", async (reason, text) => {
    const request = vi.fn(async () => {
      throw new AuthError("x", "auth/weak_password", 400, { error: "auth/weak_password", reason });
    });
    renderWith({ request: request as unknown as PasswordLinkDeps["request"] });
    fill("достаточно длинный пароль");
    fireEvent.click(screen.getByRole("button", { name: "Сохранить пароль" }));
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it.each([
    ["abc", "abc", "Пароль должен быть не короче 6 символов."],
    ["ж".repeat(37), "ж".repeat(37), "Пароль слишком длинный. Используйте более короткий пароль."],
    ["secret1", "secret2", "Пароли не совпадают."],
  ])("checks the form before sending (%s)", async (password, repeat, text) => {
    const request = vi.fn();
    renderWith({ request: request as unknown as PasswordLinkDeps["request"] });
    fill(password, repeat);
    fireEvent.click(screen.getByRole("button", { name: "Сохранить пароль" }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(request).not.toHaveBeenCalled();
  });

  it("signs in with the new password and opens the cabinet", async () => {
    const request = vi.fn(async () => ({ ok: true, email: "petrov@demo.ru" }));
    const signIn = vi.fn(async () => ({ status: "ok" }));
    const navigate = vi.fn();
    renderWith({ request: request as unknown as PasswordLinkDeps["request"], signIn, navigate }, "invite");
    fill("новый-пароль");
    fireEvent.click(screen.getByRole("button", { name: "Создать пароль и войти" }));
    await vi.waitFor(() => expect(navigate).toHaveBeenCalledWith("/cabinet/"));
    expect(request).toHaveBeenCalledWith("/auth/reset-password", { token: "tok123", newPassword: "новый-пароль" });
    expect(signIn).toHaveBeenCalledWith("petrov@demo.ru", "новый-пароль");
  });

  it("shows the finished state when the sign-in asks for more", async () => {
    const request = vi.fn(async () => ({ ok: true, email: "petrov@demo.ru" }));
    renderWith({
      request: request as unknown as PasswordLinkDeps["request"],
      signIn: async () => ({ status: "requires_totp" }),
    });
    fill("новый-пароль");
    fireEvent.click(screen.getByRole("button", { name: "Сохранить пароль" }));
    expect(await screen.findByText("Пароль обновлен. Войдите с новым паролем.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Войти в кабинет" }).getAttribute("href")).toBe("/login/");
  });

  it("says when the link has no token or is spent", async () => {
    window.history.replaceState(null, "", "/reset-password/");
    renderWith({});
    fill("secret1");
    fireEvent.click(screen.getByRole("button", { name: "Сохранить пароль" }));
    expect(await screen.findByText("В ссылке нет кода. Откройте ссылку из письма целиком.")).toBeTruthy();
  });
});
