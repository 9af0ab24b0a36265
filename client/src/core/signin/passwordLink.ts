import { OFFLINE_MESSAGE } from "../api";
import { AuthError, NETWORK_CODE, isAbort } from "./errors";
import { passwordTooLong } from "./rules";

// Setting a password from an e-mailed link: "/reset-password/" and "/accept-invite/".

export type LinkVariant = "reset" | "invite";

export const VARIANT_TEXTS: Record<LinkVariant, { title: string; text: string; button: string; done: string }> = {
  reset: {
    title: "Новый пароль",
    text: "Создайте пароль для входа в Orvex. Ссылка одноразовая и действует ограниченное время.",
    button: "Сохранить пароль",
    done: "Пароль обновлен. Войдите с новым паролем.",
  },
  invite: {
    title: "Создать пароль",
    text: "Приглашение в компанию Orvex. Для входа нужна почта из приглашения и новый пароль.",
    button: "Создать пароль и войти",
    done: "Пароль создан. Для входа используется адрес почты.",
  },
};

const TOO_SHORT = "Пароль должен быть не короче 6 символов.";
const TOO_LONG = "Пароль слишком длинный. Используйте более короткий пароль.";
const GENERIC_WEAK = "Пароль не соответствует требованиям. Используйте другой пароль.";

/** The first problem with the form, or null when it may be sent. */
export function checkPasswordLink(token: string, password: string, repeat: string): string | null {
  if (!token) return "В ссылке нет кода. Откройте ссылку из письма целиком.";
  if (password.length < 6) return TOO_SHORT;
  if (passwordTooLong(password)) return TOO_LONG;
  if (password !== repeat) return "Пароли не совпадают.";
  return null;
}

const WEAK_REASONS: Record<string, string> = {
  too_short: TOO_SHORT,
  too_long: TOO_LONG,
  too_common: "Такой пароль слишком часто встречается. Выберите другой.",
  contains_login: "Пароль не должен содержать логин или адрес почты.",
};

/** The text of a failed save. */
export function passwordLinkFailure(error: unknown): string | null {
  if (isAbort(error)) return null;
  if (error instanceof AuthError) {
    if (error.code === NETWORK_CODE) return OFFLINE_MESSAGE;
    if (error.code === "auth/weak_password") {
      const reason = typeof error.data?.reason === "string" ? error.data.reason : "";
      // A reason this page does not know is still a refusal of the password, not a length
      // problem: saying "too short" about a long password would mislead.
      return WEAK_REASONS[reason] ?? GENERIC_WEAK;
    }
    if (error.code === "auth/invalid_token") {
      return "Ссылка уже использована или устарела. Запросите новую на странице входа или попросите администратора компании прислать приглашение заново.";
    }
    return "Не удалось сохранить пароль. Повторите.";
  }
  return "Не удалось сохранить пароль.";
}
