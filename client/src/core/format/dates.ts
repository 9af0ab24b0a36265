// Dates and times as the product shows them: ru-RU (dd.mm.yyyy, HH:MM) in the browser's time
// zone, "Europe/Moscow" when the zone cannot be read. Periods are months "YYYY-MM"; dates
// without a time are local "YYYY-MM-DD".

export const FALLBACK_TIME_ZONE = "Europe/Moscow";

function validZone(zone: unknown): zone is string {
  if (typeof zone !== "string" || zone === "") return false;
  try {
    new Intl.DateTimeFormat("ru-RU", { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

let cachedZone: string | null = null;

/** The browser's time zone, else "Europe/Moscow". */
export function timeZone(): string {
  if (cachedZone !== null) return cachedZone;
  let zone: unknown;
  try {
    zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
  } catch {
    zone = undefined;
  }
  cachedZone = validZone(zone) ? zone : FALLBACK_TIME_ZONE;
  return cachedZone;
}

/** Forgets the zone read earlier (the zone of a long-lived page may change). */
export function resetTimeZone(): void {
  cachedZone = null;
}

export type DateInput = Date | string | number;

/** A Date for a timestamp, an ISO text or a local "YYYY-MM-DD"; null when unreadable. */
export function toDate(value: DateInput | null | undefined): Date | null {
  if (value === null || value === undefined || value === "") return null;
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value === "string" && isLocalDate(value)) return localDateToDate(value);
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(kind: "date" | "time" | "parts", zone: string): Intl.DateTimeFormat {
  const key = `${kind}|${zone}`;
  let f = formatters.get(key);
  if (!f) {
    const options: Intl.DateTimeFormatOptions =
      kind === "date"
        ? { day: "2-digit", month: "2-digit", year: "numeric" }
        : kind === "time"
          ? { hour: "2-digit", minute: "2-digit", hourCycle: "h23" }
          : { year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23" };
    f = new Intl.DateTimeFormat(kind === "parts" ? "en-CA" : "ru-RU", { ...options, timeZone: zone });
    formatters.set(key, f);
  }
  return f;
}

/** "dd.mm.yyyy"; "" for an unreadable value. A local "YYYY-MM-DD" is shown as that day. */
export function formatDate(value: DateInput | null | undefined, zone: string = timeZone()): string {
  if (typeof value === "string" && isLocalDate(value)) {
    const [y, m, d] = value.split("-");
    return `${d}.${m}.${y}`;
  }
  const date = toDate(value);
  return date ? formatter("date", zone).format(date) : "";
}

/** "HH:MM"; "" for an unreadable value. */
export function formatTime(value: DateInput | null | undefined, zone: string = timeZone()): string {
  const date = toDate(value);
  return date ? formatter("time", zone).format(date) : "";
}

/** "dd.mm.yyyy HH:MM"; "" for an unreadable value. */
export function formatDateTime(value: DateInput | null | undefined, zone: string = timeZone()): string {
  const date = toDate(value);
  return date ? `${formatDate(date, zone)} ${formatTime(date, zone)}` : "";
}

interface Wall {
  year: number;
  month: number;
  day: number;
}

function wallClock(date: Date, zone: string): Wall {
  const parts = formatter("parts", zone).formatToParts(date);
  const get = (type: string) => Number(parts.find((p) => p.type === type)?.value);
  return { year: get("year"), month: get("month"), day: get("day") };
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

const LOCAL_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const PERIOD = /^(\d{4})-(\d{2})$/;

export function isLocalDate(value: unknown): value is string {
  if (typeof value !== "string") return false;
  const m = LOCAL_DATE.exec(value);
  if (!m) return false;
  const month = Number(m[2]);
  const day = Number(m[3]);
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(Number(m[1]), month);
}

/** "YYYY-MM-DD" of the moment in the time zone (today without an argument). */
export function localDate(value: DateInput = new Date(), zone: string = timeZone()): string {
  const date = toDate(value);
  if (!date) return "";
  const w = wallClock(date, zone);
  return `${pad(w.year, 4)}-${pad(w.month)}-${pad(w.day)}`;
}

/** Midnight (device time) of a local date, for arithmetic and pickers; null when malformed. */
export function localDateToDate(value: string): Date | null {
  if (!isLocalDate(value)) return null;
  const [y, m, d] = value.split("-").map(Number);
  return new Date(y, m - 1, d);
}

/** The local date n days after (or before) the given one. */
export function addDays(value: string, days: number): string {
  if (!isLocalDate(value)) return "";
  const [y, m, d] = value.split("-").map(Number);
  const date = new Date(Date.UTC(y, m - 1, d + days));
  return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`;
}

export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

export function isPeriod(value: unknown): value is string {
  if (typeof value !== "string") return false;
  const m = PERIOD.exec(value);
  return m !== null && Number(m[2]) >= 1 && Number(m[2]) <= 12;
}

/** The period "YYYY-MM" of a moment in the time zone (the current month without an argument). */
export function periodOf(value: DateInput = new Date(), zone: string = timeZone()): string {
  const day = typeof value === "string" && isLocalDate(value) ? value : localDate(value, zone);
  return day.slice(0, 7);
}

/** The period n months after (or before) the given one. */
export function shiftPeriod(period: string, months: number): string {
  if (!isPeriod(period)) return "";
  const [y, m] = period.split("-").map(Number);
  const index = y * 12 + (m - 1) + months;
  return `${pad(Math.floor(index / 12), 4)}-${pad((((index % 12) + 12) % 12) + 1)}`;
}

/** The first and last local dates of a period. */
export function periodBounds(period: string): { from: string; to: string } | null {
  if (!isPeriod(period)) return null;
  const [y, m] = period.split("-").map(Number);
  return { from: `${period}-01`, to: `${period}-${pad(daysInMonth(y, m))}` };
}

const MONTHS_NOMINATIVE = [
  "Январь",
  "Февраль",
  "Март",
  "Апрель",
  "Май",
  "Июнь",
  "Июль",
  "Август",
  "Сентябрь",
  "Октябрь",
  "Ноябрь",
  "Декабрь",
] as const;

/** "Март 2026" for "2026-03". */
export function periodLabel(period: string): string {
  if (!isPeriod(period)) return "";
  const [y, m] = period.split("-").map(Number);
  return `${MONTHS_NOMINATIVE[m - 1]} ${y}`;
}
