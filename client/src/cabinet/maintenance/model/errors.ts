// The message map of the server's maintenance errors.
import { ApiError, NetError } from "../../../core/api";

/** Server texts (matched case-insensitively, first hit wins) and the message shown for them. */
export const MAINTENANCE_ERRORS: readonly (readonly [string, string])[] = [
  ["already closed", "Запись уже закрыта — заполненную строку не переписывают"],
  ["only a planned record", "Править можно только запланированную запись"],
  ["cannot return to planned", "Закрытую запись нельзя вернуть в план — только аннулировать"],
  ["voided", "Запись аннулирована"],
  ["records per request", "Слишком много записей за один раз"],
  ["own visit only", "Только свой выезд"],
  ["inside the month", "Только внутри месяца"],
  ["not before today", "Перенос только вперед — не раньше сегодня."],
  ["moves the date only", "Своим правом можно перенести только дату"],
  ["no occurrence", "В этом месяце работ по плану нет"],
  ["already completed", "Работа уже выполнена"],
  ["must belong to one object", "Лифты должны быть из одного дома"],
  ["must belong to the object", "Лифты должны относиться к этому дому"],
  ["unknown mechanic", "Механик не найден"],
  ["unknown asset", "Лифт не найден"],
  ["selector is empty", "Не выбрано, к чему применять график"],
  ["nothing to preview", "Правило ничего не меняет"],
] as const;

const CHECK_INPUT = "Проверьте введенные данные";
const NO_ACCESS = "Нет доступа к этому разделу";
const SERVER_FAILED = "Сервер не смог обработать запрос";

export function errorText(error: unknown): string {
  if (error instanceof NetError && error.data && typeof error.data === "object") {
    const data = error.data as { error?: unknown; message?: unknown };
    if (typeof data.error === "string" && data.error.trim()) return data.error.trim();
    if (typeof data.message === "string" && data.message.trim()) return data.message.trim();
  }
  if (error instanceof ApiError && !error.fromAnswer) return "";
  if (error instanceof NetError && error.status === 0) return "";
  if (error instanceof Error) return error.message.trim();
  return typeof error === "string" ? error.trim() : "";
}

/** The message of a failed maintenance or inspection action. */
export function maintenanceErrorMessage(error: unknown, fallback: string): string {
  const text = errorText(error);
  const lower = text.toLowerCase();
  if (text) {
    for (const [pattern, message] of MAINTENANCE_ERRORS) if (lower.includes(pattern)) return message;
    if (lower.includes("create failed") || lower.includes("update failed")) return fallback;
    if (lower.includes("invalid") || lower.includes("valid uuid")) return CHECK_INPUT;
    if (lower.startsWith("forbidden")) return NO_ACCESS;
    if (text === "internal") return SERVER_FAILED;
    if (/[а-яё]/i.test(text) && !/^Ошибка запроса \(\d+\)$/.test(text)) return text;
  }
  const status = error instanceof NetError ? error.status : -1;
  if (status === 403) return NO_ACCESS;
  if (status === 400 || status === 422) return CHECK_INPUT;
  if (status >= 500) return SERVER_FAILED;
  return fallback;
}

/** How long a short notice ("План составлен") stays. */
export const INFO_TOAST_MS = 4500;
