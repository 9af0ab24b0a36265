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

export interface ApiErrorOptions {
  /**
   * The message is the answer's own (its "message" or the text of its code). True unless told
   * otherwise; texts the client makes up itself ("Ошибка запроса (N)", no connection) say false.
   */
  fromAnswer?: boolean;
}

/** An answer of the API server that was not a success. */
export class ApiError extends NetError {
  /** Whether `message` came from the answer; false for "Ошибка запроса (N)" and other texts of our own. */
  readonly fromAnswer: boolean;

  constructor(status: number, message: string, code?: string, data?: unknown, options: ApiErrorOptions = {}) {
    super(status, message, code, data);
    this.name = "ApiError";
    this.fromAnswer = options.fromAnswer !== false;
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

// Programming faults: their text is never meant for the user.
const FAULTS = [TypeError, RangeError, ReferenceError, SyntaxError, EvalError, URIError];

/**
 * The text a screen shows for a failure of an operation whose own text is `fixed` ("Не удалось …";
 * "" when the screen has none): the answer's message when the server sent one; `fixed` when the
 * error is only a generic status text, a network failure or another text of the client's own;
 * the message of a refusal raised with a ready text (sign-in, the areas' own rules).
 */
export function failureText(error: unknown, fixed: string): string {
  if (error instanceof NetError) {
    const answered = error instanceof ApiError && error.fromAnswer && !error.offline && error.message !== "";
    return answered ? error.message : fixed || error.message;
  }
  if (error instanceof Error && error.message && !FAULTS.some((fault) => error instanceof fault)) {
    return error.message;
  }
  return fixed;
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
