// The maintenance plan's records and rules as every screen of the maintenance area uses them:
// periods and labels, the annual month and its anchor, the cycle of kinds, the regime rule,
// the work-type vocabulary, planned rows built from occurrences, skip summaries, working days
// and the message map of the server's maintenance errors.
import { ApiError, NetError } from "../../core/api";
import { countLabel, daysInMonth, localDate, plural, shiftPeriod, timeZone, type PluralForms } from "../../core/format";

// ---- records of the wire

export interface DayRule {
  avoidWeekend: boolean;
}

export interface RegimeAsset {
  assetId: string;
  objectId: string;
  anchorDate: string;
  source: "fleet" | "house" | "lift" | string;
  dayRule: DayRule;
  nextDate: string | null;
  nextPlanName: string | null;
  name: string;
  location: string;
  modelName: string;
  capacity: number;
  registrationNumber: string;
  journalStartedOn: string | null;
}

export interface RegimeAnswer {
  assets: RegimeAsset[];
  counts: { assets: number; anchored: number };
}

export type RegimeScope = { all: true } | { objectIds: [string] } | { assetIds: [string] };

export interface RegimeRule {
  scope: RegimeScope;
  anchor: { mode: "date"; date: string };
  dayRule: DayRule;
  source: "fleet" | "house" | "lift";
  effectiveFrom?: string;
  resetOwn?: true;
  months?: 1;
}

export interface RegimeSkip {
  assetId?: string;
  reason: string;
}

export interface RegimeResult {
  assets: number;
  skipped: RegimeSkip[];
}

export interface PlanMonth {
  period: string;
  laidOutAt: string | null;
}

export interface PlanSettings {
  liftsPerDay: number;
  workdays: number[];
  planDay: number;
  maxPlanDay?: number;
  pushEnabled: boolean;
  configured: boolean;
  months: PlanMonth[];
}

export type WorkcalKind = "workday" | "short" | "holiday" | "day_off";

export interface WorkcalDay {
  date: string;
  kind: WorkcalKind;
}

export interface AssignmentRow {
  objectId: string;
  mechanic: { id: string; name: string } | null;
  candidates: { id?: string; name: string }[];
  liftIds?: string[];
}

export interface Engineer {
  id: string;
  name: string;
}

export interface LayoutPreview {
  liftsPerDay: number;
  mechanics: { mechanicId: string; name: string; lifts: number }[];
}

export interface Occurrence {
  assetId: string;
  objectId: string;
  period: string;
  date: string;
  produces: "maintenance" | "inspection";
  planName: string;
  planSlug: string;
  liftName: string;
  objectAddress: string;
  registrationNumber: string;
  reason: string;
}

export interface ScheduleAnswer {
  occurrences: Occurrence[];
  dropped: unknown[];
}

export type RecordStatus = "planned" | "completed" | "voided";

export interface MaintenanceRecord {
  id: string;
  shortId?: string;
  liftId: string;
  liftName: string;
  workType: string;
  date: string;
  period?: string | null;
  status: RecordStatus;
  performerId: string | null;
  performerName: string | null;
  creatorName?: string | null;
  description: string | null;
  report: string | null;
  reportMediaUrls: string[];
  signedAt?: string | null;
  createdAt: string;
  voidedAt?: string | null;
  voidedByName?: string | null;
  voidReason?: string | null;
  deletedAt?: string | null;
  transcribedAt?: string | null;
  paperNumber?: string | null;
}

export interface Signatory {
  fullName: string;
  position?: string;
}

export interface OrgProfile {
  legalName: string;
  signatories: { operation?: Signatory; maintenance?: Signatory };
}

// ---- periods, dates and labels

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

// ---- annual month and the cycle

/** The annual month m (1–12) as the anchor: the first day of month index m − 12 of this year. */
export function annualMonthToAnchor(month: number, todayDate: string): string {
  if (!Number.isInteger(month) || month < 1 || month > 12) throw new Error("Invalid annual month");
  const year = Number(todayDate.slice(0, 4));
  // Month index m − 12 counted with overflow: m = 12 gives January of this year.
  const anchor = new Date(year, month - 12, 1);
  return `${anchor.getFullYear()}-${String(anchor.getMonth() + 1).padStart(2, "0")}-01`;
}

/** The annual month of an anchor: the month before the anchor's month. */
export function anchorToAnnualMonth(anchorDate: string): number {
  const month = Number(anchorDate.slice(5, 7));
  return ((month + 10) % 12) + 1;
}

export const CYCLE_KINDS = [
  "ТО-1",
  "ТО-1",
  "ТО-3",
  "ТО-1",
  "ТО-1",
  "ТО-6",
  "ТО-1",
  "ТО-1",
  "ТО-3",
  "ТО-1",
  "ТО-1",
  "ТО-12",
] as const;

/** The kind of the period's maintenance for a lift with this anchor. */
export function cycleKind(anchorDate: string, period: string): string {
  const anchorMonth = Number(anchorDate.slice(0, 4)) * 12 + Number(anchorDate.slice(5, 7));
  const month = Number(period.slice(0, 4)) * 12 + Number(period.slice(5, 7));
  return CYCLE_KINDS[(((month - anchorMonth) % 12) + 12) % 12];
}

export const SOURCE_LABELS: Readonly<Record<string, string>> = {
  fleet: "по фонду",
  house: "по дому",
  lift: "свой",
};

/** The rule of the setup screen and the lift card. */
export function regimeRule(
  scope: RegimeScope,
  anchor: string,
  options: {
    source: RegimeRule["source"];
    dayRule?: DayRule;
    effectiveFrom?: string;
    preview?: boolean;
  },
): RegimeRule {
  const rule: RegimeRule = {
    scope,
    anchor: { mode: "date", date: anchor },
    dayRule: options.dayRule ?? { avoidWeekend: true },
    source: options.source,
  };
  if (options.effectiveFrom) rule.effectiveFrom = options.effectiveFrom;
  if ("all" in scope) rule.resetOwn = true;
  if (options.preview) rule.months = 1;
  return rule;
}

// ---- skips

export const SKIP_REASONS: Readonly<Record<string, string>> = {
  noCommissioningDate: "нет даты ввода в эксплуатацию",
  alreadyAnchored: "дата уже стоит",
  ownRule: "у лифта своя дата",
  noAnchor: "нет даты начала",
};

/** "2 — дата уже стоит; 1 — у лифта своя дата". */
export function skipSummary(skipped: readonly RegimeSkip[]): string {
  const counts = new Map<string, number>();
  for (const s of skipped) {
    const text = SKIP_REASONS[s.reason] ?? "не изменен";
    counts.set(text, (counts.get(text) ?? 0) + 1);
  }
  return [...counts].map(([text, n]) => `${n} — ${text}`).join("; ");
}

// ---- work types

const WORK_TYPE_LABELS: Readonly<Record<string, string>> = {
  ТО: "ТО",
  to: "ТО",
  maintenance: "ТО",
  "Maintenance-1": "ТО-1",
  "ТО-1": "ТО-1",
  "ТО-3": "ТО-3",
  "ТО-6": "ТО-6",
  "Maintenance-12": "ТО-12",
  "ТО-12": "ТО-12",
  ПТО: "ПТО",
  "Scheduled repair": "Плановый ремонт",
  "Emergency repair": "Аварийный ремонт",
  repair: "Ремонт",
  other: "Прочее",
};

export function workTypeLabel(value: string | null | undefined): string {
  if (!value) return "—";
  return Object.prototype.hasOwnProperty.call(WORK_TYPE_LABELS, value) ? WORK_TYPE_LABELS[value] : value;
}

const KIND_COLORS: Readonly<Record<string, string>> = {
  "ТО-1": "#0069c7",
  "ТО-3": "#0d9488",
  "ТО-6": "#4f46e5",
  "ТО-12": "#9333ea",
};
/** The colours of new tickets, of work in progress and of secondary text. */
export const TONE_COLORS = { fresh: "#d97706", inProgress: "#2563eb", secondary: "#6b7280" } as const;

export function workTypeColor(value: string | null | undefined): string {
  const label = workTypeLabel(value);
  if (KIND_COLORS[label]) return KIND_COLORS[label];
  const raw = value ?? "";
  if (raw.includes("repair") || raw === "Ремонт") return TONE_COLORS.fresh;
  if (raw.startsWith("ТО") || raw.startsWith("Maintenance") || raw === "ПТО") return TONE_COLORS.inProgress;
  return TONE_COLORS.secondary;
}

// ---- planned rows

const PLANNED_PREFIX = "plan_";

export function plannedWorkType(planSlug: string, planName: string): string {
  switch (planSlug) {
    case "to-1":
      return "Maintenance-1";
    case "to-3":
      return "ТО-3";
    case "to-6":
      return "ТО-6";
    case "to-12":
      return "Maintenance-12";
    default:
      return planName;
  }
}

export function plannedId(assetId: string, period: string): string {
  return `${PLANNED_PREFIX}${assetId}_${period}`;
}

/** The asset and period of a planned id, or null when the id is not one. */
export function parsePlannedId(id: string): { assetId: string; period: string } | null {
  if (!id.startsWith(PLANNED_PREFIX)) return null;
  const rest = id.slice(PLANNED_PREFIX.length);
  const cut = rest.lastIndexOf("_");
  if (cut < 0) return null;
  return { assetId: rest.slice(0, cut), period: rest.slice(cut + 1) };
}

/** An occurrence without a record, shown as a planned record. */
export function plannedRow(o: Occurrence): MaintenanceRecord {
  return {
    id: plannedId(o.assetId, o.period),
    liftId: o.assetId,
    liftName: o.liftName,
    workType: plannedWorkType(o.planSlug, o.planName),
    date: o.date,
    period: o.period,
    status: "planned",
    performerId: null,
    performerName: null,
    description: o.reason || null,
    report: null,
    reportMediaUrls: [],
    createdAt: `${o.date}T00:00:00Z`,
  };
}

export function matchesOccurrence(record: Pick<MaintenanceRecord, "workType">, o: Occurrence): boolean {
  return record.workType === plannedWorkType(o.planSlug, o.planName);
}

// ---- working days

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

// ---- errors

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

function errorText(error: unknown): string {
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
