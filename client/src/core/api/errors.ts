// The one error model: every failure reaching a screen carries a message ready to show.

export class NetError extends Error {
  readonly status: number;
  readonly code?: string;
  readonly data?: unknown;

  constructor(status: number, message: string, code?: string, data?: unknown) {
    super(message);
    this.name = "NetError";
    this.status = status;
    this.code = code;
    this.data = data;
  }

  /** No answer reached the client. */
  get offline(): boolean {
    return this.status === 0;
  }
}

/** An answer of the API server that was not a success. */
export class ApiError extends NetError {
  constructor(status: number, message: string, code?: string, data?: unknown) {
    super(status, message, code, data);
    this.name = "ApiError";
  }
}

export const OFFLINE_CODE = "network_unreachable";
export const OFFLINE_MESSAGE =
  "Не удалось связаться с сервером. Проверьте подключение к интернету и повторите попытку.";

export function offlineError(): NetError {
  return new NetError(0, OFFLINE_MESSAGE, OFFLINE_CODE);
}

/** True for a caught error that means "no answer". */
export function isOffline(error: unknown): boolean {
  return error instanceof NetError && error.status === 0;
}

/** A cancellation, never shown to the user. */
export function abortError(message = "Отменено"): Error {
  if (typeof DOMException === "function") return new DOMException(message, "AbortError");
  const error = new Error(message);
  error.name = "AbortError";
  return error;
}

export function isAbortError(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { name?: unknown }).name === "AbortError";
}

export const ACCOUNT_CHANGED = "Аккаунт изменен";

const CODE_MESSAGES: Readonly<Record<string, string>> = {
  tenant_suspended: "Доступ компании приостановлен. Свяжитесь с поддержкой.",
  tenant_read_only: "Доступ ограничен — доступны просмотр и выгрузка.",
  module_disabled: "Модуль не подключен для компании.",
  modules_unavailable: "Список модулей временно недоступен. Повторите позже.",
  app_update_required: "Обновите приложение до последней версии.",
  impersonation_read_only: "Режим просмотра компании — изменения запрещены.",
  storage_unavailable: "Хранилище файлов временно недоступно. Повторите позже.",
  tenant_maintenance: "Доступ к компании временно ограничен на время технических работ.",
  forbidden: "Недостаточно прав для этого действия.",
};

function textField(body: unknown, name: string): string | undefined {
  if (typeof body !== "object" || body === null) return undefined;
  const value = (body as Record<string, unknown>)[name];
  return typeof value === "string" && value !== "" ? value : undefined;
}

/** The error code of an answer body: "code" wins over "error". */
export function errorCodeOf(body: unknown): string | undefined {
  return textField(body, "code") ?? textField(body, "error");
}

/** The Russian text for an error body: a known code's text, else the body's "message", else "". */
export function errorMessageFor(body: unknown): string {
  const code = errorCodeOf(body);
  if (code !== undefined && Object.prototype.hasOwnProperty.call(CODE_MESSAGES, code)) {
    return CODE_MESSAGES[code];
  }
  return textField(body, "message") ?? "";
}
