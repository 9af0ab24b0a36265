// Errors of the sign-in screens: a Russian message ready to show and the server's code.

export class AuthError extends Error {
  readonly code?: string;
  readonly status: number;
  readonly data?: Record<string, unknown>;

  constructor(message: string, code?: string, status = 0, data?: Record<string, unknown>) {
    super(message);
    this.name = "AuthError";
    this.code = code;
    this.status = status;
    this.data = data;
  }
}

export const NETWORK_MESSAGE = "Не удалось связаться с сервером. Проверьте сеть и повторите.";
export const NETWORK_CODE = "network/unavailable";
export const SAVE_FAILED_MESSAGE = "Не удалось сохранить вход. Разрешите хранение данных сайта и повторите.";

const MESSAGES: Readonly<Record<string, string>> = {
  "selfserve/company_exists": "Компания с этим ИНН уже подключена. Доступ выдает администратор компании.",
  "selfserve/inn_required": "Проверьте ИНН организации или ИП.",
  "selfserve/requisites_invalid": "Проверьте КПП, ОГРН и реквизиты компании.",
  "selfserve/name_required": "Укажите название компании.",
  "selfserve/daily_limit": "Лимит регистраций на сегодня исчерпан. Повторите завтра.",
  "auth/already_has_company": "Аккаунт уже подключен к компании. Перейдите ко входу.",
  "auth/invalid_credentials": "Неверный логин или пароль.",
  "auth/invalid_email": "Введите адрес почты.",
  "auth/no_company": "Аккаунт не привязан к компании. Доступ выдает администратор компании.",
  "auth/company_forbidden": "Нет доступа к выбранной компании.",
  "auth/email_not_verified": "Почта не подтверждена. Войдите по коду из письма.",
  "auth/account_locked": "Слишком много неудачных попыток. Повторите позже.",
  "auth/account_disabled": "Аккаунт отключен. Обратитесь к администратору компании.",
  "auth/invalid_totp_code": "Неверный код подтверждения.",
  "auth/invalid_code": "Неверный или истекший код. Запросите новый.",
  "auth/invalid_token": "Неверный или истекший код. Запросите новый.",
  "auth/invalid_totp_token": "Время подтверждения истекло. Войдите заново.",
  "auth/passkey_rejected": "Ключ не подошел. Выберите другой ключ или войдите по коду.",
  "auth/email_delivery_failed": "Не удалось отправить письмо. Повторите позже.",
  "auth/email_taken": "Аккаунт с этой почтой уже существует. Перейдите ко входу.",
  tenant_suspended: "Доступ компании приостановлен. Обратитесь к администратору компании.",
  platform_operator: "Вход в штаб сейчас недоступен. Обратитесь к администратору платформы.",
};

const WEAK_PASSWORD: Readonly<Record<string, string>> = {
  too_short: "Пароль должен содержать не менее 6 символов.",
  too_long: "Пароль слишком длинный. Используйте более короткий пароль.",
  too_common: "Этот пароль слишком распространен. Используйте другой пароль.",
  contains_login: "Пароль не должен содержать почту или логин.",
};
const WEAK_PASSWORD_OTHER = "Пароль не соответствует требованиям. Используйте другой пароль.";

function feature_unavailable(path: string): string {
  const bare = path.split("?")[0];
  if (bare === "/auth/forgot-password") {
    return "Восстановление пароля сейчас недоступно. Обратитесь к администратору компании.";
  }
  if (bare.startsWith("/auth/register")) {
    return "Регистрация сейчас недоступна. Доступ выдает администратор компании.";
  }
  return "Этот способ входа сейчас недоступен.";
}

/** The message of a failed sign-in call, by the body's "error", then by status. */
export function authErrorMessage(
  code: string | undefined,
  status: number,
  path: string,
  body: Record<string, unknown> = {},
): string {
  if (code === "auth/weak_password") {
    const reason = typeof body.reason === "string" ? body.reason : "";
    return WEAK_PASSWORD[reason] ?? WEAK_PASSWORD_OTHER;
  }
  if (code === "auth/feature_unavailable") return feature_unavailable(path);
  if (code && Object.prototype.hasOwnProperty.call(MESSAGES, code)) return MESSAGES[code];
  if (status === 429) return "Слишком много запросов. Повторите позже.";
  return "Не удалось выполнить запрос. Повторите позже.";
}

export function isAbort(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { name?: unknown }).name === "AbortError";
}
