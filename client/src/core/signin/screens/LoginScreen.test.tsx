import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { LoginFlow, type LoginDeps } from "../loginFlow";
import { LoginScreen } from "./LoginScreen";

afterEach(() => {
  cleanup();
  delete (window as unknown as { orvexShell?: unknown }).orvexShell;
});

function flowAnswering(answers: Record<string, unknown>) {
  const request = vi.fn(async (path: string) => {
    const answer = answers[path];
    if (answer instanceof Error) throw answer;
    return (answer ?? {}) as Record<string, unknown>;
  });
  return new LoginFlow({ request: request as unknown as LoginDeps["request"], navigate: vi.fn(), search: () => "" });
}

describe("the sign-in screen", () => {
  it("walks from the address to the code step with the resend wait", async () => {
    render(<LoginScreen flow={flowAnswering({})} />);
    expect(screen.getByRole("heading", { name: "Вход в кабинет Orvex" })).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Почта"), { target: { value: "без собаки" } });
    fireEvent.click(screen.getByRole("button", { name: "Получить код" }));
    expect(screen.getByRole("alert").textContent).toBe("Введите почту, например ivanova@company.ru.");
    fireEvent.change(screen.getByLabelText("Почта"), { target: { value: "petrov@demo.ru" } });
    fireEvent.click(screen.getByRole("button", { name: "Получить код" }));
    expect(await screen.findByRole("heading", { name: "Код из письма" })).toBeTruthy();
    expect(screen.getByText("Если такой аккаунт существует, код отправлен на petrov@demo.ru.")).toBeTruthy();
    expect(screen.getByText(/^Повторная отправка через 0:(59|60)|1:00$/)).toBeTruthy();
  });

  it("offers the recovery switch on the second factor and lists companies", async () => {
    const flow = flowAnswering({
      "/auth/login": { requires_totp: true, totp_token: "t" },
      "/auth/login/totp": {
        requires_company_selection: true,
        totp_token: "t2",
        companies: [{ schema_name: "c1", company_name: "Подъем" }],
      },
    });
    render(<LoginScreen flow={flow} />);
    fireEvent.click(screen.getByRole("button", { name: "Войти по паролю" }));
    fireEvent.change(screen.getByLabelText("Почта или логин"), { target: { value: "a@b.ru" } });
    fireEvent.change(screen.getByLabelText("Пароль"), { target: { value: "secret" } });
    fireEvent.click(screen.getByRole("button", { name: "Войти" }));
    expect(await screen.findByRole("heading", { name: "Подтверждение входа" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Использовать код восстановления" }));
    expect(screen.getByText("Введите один из сохраненных кодов восстановления.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Код восстановления"), { target: { value: "ABCDE-12345" } });
    fireEvent.click(screen.getByRole("button", { name: "Войти" }));
    expect(await screen.findByRole("button", { name: "Подъем" })).toBeTruthy();
  });

  it("inside the desktop shell links the brand to the cabinet and opens legal pages on the public site", () => {
    (window as unknown as { orvexShell?: unknown }).orvexShell = {};
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    render(<LoginScreen flow={flowAnswering({})} />);
    expect(screen.getByRole("link", { name: "Orvex" }).getAttribute("href")).toBe("/cabinet/");
    fireEvent.click(screen.getByRole("link", { name: "Политика обработки данных" }));
    expect(open).toHaveBeenCalledWith("https://orvex.ru/legal/privacy/", "_blank", "noopener");
    open.mockRestore();
  });
});
