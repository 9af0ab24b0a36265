import { formatDate, toDate, type DateInput } from "./dates";

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/**
 * "только что", "{n} мин назад", "{n} ч назад", "{n} дн назад" (whole units, counted down), and
 * the date from 7 days on. A moment slightly ahead of the device clock reads as "только что".
 */
export function relativeTime(value: DateInput | null | undefined, now: number = Date.now(), zone?: string): string {
  const date = toDate(value);
  if (!date) return "";
  const age = now - date.getTime();
  if (age < MINUTE) return "только что";
  if (age < HOUR) return `${Math.floor(age / MINUTE)} мин назад`;
  if (age < DAY) return `${Math.floor(age / HOUR)} ч назад`;
  if (age < 7 * DAY) return `${Math.floor(age / DAY)} дн назад`;
  return zone ? formatDate(date, zone) : formatDate(date);
}
