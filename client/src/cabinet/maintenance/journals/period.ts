// The journal period filter shared by the journal lists: the `filterPeriod` query value (a year,
// or a year, a hyphen and the month index 0–11), its choices, its date range and its chips.
import { daysInMonth, periodLabel } from "../../../core/format";

export interface JournalPeriod {
  year: number;
  /** 0 = January … 11 = December; null for the whole year. */
  month: number | null;
}

export interface PeriodRange {
  from: string;
  to: string;
}

export interface PeriodChoice {
  value: string;
  label: string;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** The period of a `filterPeriod` value; the current year when absent or unreadable. */
export function parseFilterPeriod(text: string | null | undefined, now: Date = new Date()): JournalPeriod {
  const current = now.getFullYear();
  const match = /^(\d{4})(?:-(\d{1,2}))?$/.exec((text ?? "").trim());
  if (!match) return { year: current, month: null };
  const year = Number(match[1]);
  if (year < 2000 || year > current + 1) return { year: current, month: null };
  if (match[2] === undefined) return { year, month: null };
  const month = Number(match[2]);
  return { year, month: month <= 11 ? month : null };
}

/** The `filterPeriod` value of a period. */
export function periodValue(period: JournalPeriod): string {
  return period.month === null ? String(period.year) : `${period.year}-${period.month}`;
}

/** A whole year is January 1 … December 31; a month its first … last day. */
export function periodRange(period: JournalPeriod): PeriodRange {
  if (period.month === null) return { from: `${period.year}-01-01`, to: `${period.year}-12-31` };
  const m = period.month + 1;
  return { from: `${period.year}-${pad(m)}-01`, to: `${period.year}-${pad(m)}-${pad(daysInMonth(period.year, m))}` };
}

/** The range of a `filterPeriod` value. */
export function filterPeriod(text: string | null | undefined, now: Date = new Date()): PeriodRange {
  return periodRange(parseFilterPeriod(text, now));
}

/** "Февраль 2024" or "2024, весь год". */
export function periodTitle(period: JournalPeriod): string {
  if (period.month === null) return `${period.year}, весь год`;
  return periodLabel(`${period.year}-${pad(period.month + 1)}`);
}

/**
 * The choices, newest first: the years from the current one (the next one from July on) down to
 * the later of 2000 and nine years back; right after the selected year come its months, newest
 * first (from the current month in the current year).
 */
export function periodChoices(selected: JournalPeriod, now: Date = new Date()): PeriodChoice[] {
  const current = now.getFullYear();
  const top = now.getMonth() >= 6 ? current + 1 : current;
  const bottom = Math.max(2000, current - 9);
  const out: PeriodChoice[] = [];
  for (let year = top; year >= bottom; year--) {
    if (year !== selected.year) {
      out.push({ value: String(year), label: String(year) });
      continue;
    }
    out.push({ value: String(year), label: `${year}, весь год` });
    const last = year === current ? now.getMonth() : 11;
    for (let month = last; month >= 0; month--)
      out.push({ value: `${year}-${month}`, label: periodTitle({ year, month }) });
  }
  return out;
}

export interface FilterChip {
  key: string;
  label: string;
}

/**
 * The chips of a filter: the period when it is not the whole current year, the object, then the
 * screen's extra fields. The filter is narrowed when some chip is shown.
 */
export function periodChips(
  period: JournalPeriod,
  options: { objectTitle?: string | null; extra?: readonly FilterChip[]; now?: Date } = {},
): FilterChip[] {
  const current = (options.now ?? new Date()).getFullYear();
  const chips: FilterChip[] = [];
  if (period.year !== current || period.month !== null) chips.push({ key: "filterPeriod", label: periodTitle(period) });
  if (options.objectTitle) chips.push({ key: "object", label: options.objectTitle });
  chips.push(...(options.extra ?? []));
  return chips;
}

/**
 * The address after a period is chosen: the current whole year drops `filterPeriod`; everything
 * else in the query stays.
 */
export function addressWithPeriod(url: string, value: string, now: Date = new Date()): string {
  const parsed = new URL(url, "http://local");
  const period = parseFilterPeriod(value, now);
  if (period.month === null && period.year === now.getFullYear()) parsed.searchParams.delete("filterPeriod");
  else parsed.searchParams.set("filterPeriod", periodValue(period));
  return parsed.pathname + parsed.search + parsed.hash;
}

/** The address after "Сбросить": no search, period, object or extra fields. */
export function addressReset(url: string, extraKeys: readonly string[] = []): string {
  const parsed = new URL(url, "http://local");
  for (const key of ["q", "filterPeriod", "object", ...extraKeys]) parsed.searchParams.delete(key);
  return parsed.pathname + parsed.search + parsed.hash;
}

/** The address with one query value set (removed when empty). */
export function addressWith(url: string, key: string, value: string | null): string {
  const parsed = new URL(url, "http://local");
  if (value) parsed.searchParams.set(key, value);
  else parsed.searchParams.delete(key);
  return parsed.pathname + parsed.search + parsed.hash;
}
