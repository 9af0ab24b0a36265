// Periods, dates and their Russian labels as the maintenance screens show them, and working days.
import {
  countLabel,
  daysInMonth,
  localDate,
  plural,
  shiftPeriod,
  timeZone,
  type PluralForms,
} from "../../../core/format";
import { type PlanSettings, type WorkcalDay, type WorkcalKind } from "./records";

const MONTHS = [
  "январь",
  "февраль",
  "март",
  "апрель",
  "май",
  "июнь",
  "июль",
  "август",
  "сентябрь",
  "октябрь",
  "ноябрь",
  "декабрь",
] as const;
const MONTHS_IN = [
  "январе",
  "феврале",
  "марте",
  "апреле",
  "мае",
  "июне",
  "июле",
  "августе",
  "сентябре",
  "октябре",
  "ноябре",
  "декабре",
] as const;
export const SHORT_MONTHS = [
  "янв",
  "фев",
  "мар",
  "апр",
  "мая",
  "июн",
  "июл",
  "авг",
  "сен",
  "окт",
  "ноя",
  "дек",
] as const;
/** The annual month row of the cycles section ("янв" … "дек"). */
export const MONTH_CELLS = [
  "янв",
  "фев",
  "мар",
  "апр",
  "май",
  "июн",
  "июл",
  "авг",
  "сен",
  "окт",
  "ноя",
  "дек",
] as const;
const WEEKDAYS = ["вс", "пн", "вт", "ср", "чт", "пт", "сб"] as const;
export const WORKDAY_LABELS = ["Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"] as const;

export const LIFT_FORMS: PluralForms = ["лифт", "лифта", "лифтов"];
export const HOUSE_FORMS_IN: PluralForms = ["доме", "домах", "домах"];
export const HOUSE_FORMS: PluralForms = ["дом", "дома", "домов"];

function monthIndex(period: string): number {
  return Number(period.slice(5, 7)) - 1;
}

/** "Июнь 2025". */
export function monthTitle(period: string): string {
  const name = MONTHS[monthIndex(period)] ?? "";
  return `${name.charAt(0).toUpperCase()}${name.slice(1)} ${period.slice(0, 4)}`;
}

/** "июне". */
export function monthInPrepositional(period: string): string {
  return MONTHS_IN[monthIndex(period)] ?? "";
}

/** ISO weekday of a local date, 1 = Monday … 7 = Sunday. */
export function isoWeekday(date: string): number {
  const d = new Date(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)));
  return ((d.getDay() + 6) % 7) + 1;
}

/** "вт, 10 июн". */
export function dayLabel(date: string): string {
  const weekday = WEEKDAYS[isoWeekday(date) % 7];
  return `${weekday}, ${Number(date.slice(8, 10))} ${SHORT_MONTHS[monthIndex(date)]}`;
}

/** "3 лифта". */
export function liftCount(n: number): string {
  return countLabel(n, LIFT_FORMS);
}

/** The company's "today" on this device as a local date. */
export function today(now: Date | number = Date.now(), zone: string = timeZone()): string {
  return localDate(now, zone);
}

export function firstOfMonth(date: string): string {
  return `${date.slice(0, 7)}-01`;
}

/** Every date of the period, in order. */
export function monthDates(period: string): string[] {
  const year = Number(period.slice(0, 4));
  const month = Number(period.slice(5, 7));
  const out: string[] = [];
  for (let d = 1; d <= daysInMonth(year, month); d++) out.push(`${period}-${String(d).padStart(2, "0")}`);
  return out;
}

export function isNonWorking(kind: WorkcalKind | undefined): boolean {
  return kind === "holiday" || kind === "day_off";
}

/** Dates of the month whose weekday is worked and that the calendar does not mark off. */
export function workingDays(period: string, workdays: readonly number[], calendar: readonly WorkcalDay[]): string[] {
  const kinds = new Map(calendar.map((d) => [d.date, d.kind]));
  return monthDates(period).filter((d) => workdays.includes(isoWeekday(d)) && !isNonWorking(kinds.get(d)));
}

/** "Пн–Пт", "Пн, Ср, Пт" or "дни не выбраны". */
export function workdaysSummary(days: readonly number[]): string {
  const sorted = [...new Set(days)].filter((d) => d >= 1 && d <= 7).sort((a, b) => a - b);
  if (sorted.length === 0) return "дни не выбраны";
  const consecutive = sorted.every((d, i) => i === 0 || d === sorted[i - 1] + 1);
  if (sorted.length > 2 && consecutive)
    return `${WORKDAY_LABELS[sorted[0] - 1]}–${WORKDAY_LABELS[sorted[sorted.length - 1] - 1]}`;
  return sorted.map((d) => WORKDAY_LABELS[d - 1]).join(", ");
}

/** The months "Составить план" lays out: this one unless already laid out, and always the next. */
export function monthsToBuild(settings: PlanSettings | null, todayDate: string): string[] {
  const current = todayDate.slice(0, 7);
  const laidOut = settings?.months.some((m) => m.period === current && m.laidOutAt) ?? false;
  return laidOut ? [shiftPeriod(current, 1)] : [current, shiftPeriod(current, 1)];
}

export { plural };
