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

// ---- visits

export interface VisitWork {
  assetId: string;
  period: string;
  produces: "maintenance" | "inspection";
  planName: string;
  planSlug: string;
  done: boolean;
  shifted: boolean;
  reason?: string;
  /** Descriptive fields the server adds for the lift label. */
  liftLocation?: string;
  liftModel?: string;
  liftNumber?: string;
}

export interface Visit {
  date: string;
  objectId: string;
  mechanicId: string;
  mechanicName: string;
  objectTitle?: string;
  objectAddress?: string;
  works: VisitWork[];
}

export interface VisitsAnswer {
  visits: Visit[];
  counts: { unassigned: number; done: number; works: number };
}

/** What the row builder knows of a lift and an object (from the register or the answer). */
export interface LiftFacts {
  location?: string;
  modelName?: string;
  displayNumber?: string;
}
export interface ObjectFacts {
  title?: string;
  address?: string;
}

export interface VisitLift {
  assetId: string;
  label: string;
  works: VisitWork[];
  done: boolean;
}

export type VisitState = "open" | "done" | "part";

export interface VisitRow {
  key: string;
  visit: Visit;
  date: string;
  objectId: string;
  mechanicId: string;
  mechanicName: string;
  title: string;
  address: string;
  lifts: VisitLift[];
  doneLifts: number;
  state: VisitState;
  shifted: boolean;
  withInspection: boolean;
  withMaintenance: boolean;
  chips: string[];
}

/** "Подъезд 2 · №F-17", "Лифт · №F-17" or "Лифт". */
export function liftLabel(lift: LiftFacts | undefined): string {
  if (!lift) return "Лифт";
  const base = lift.location?.trim() || lift.modelName?.trim() || "Лифт";
  const number = lift.displayNumber?.trim();
  return number ? `${base} · №${number}` : base;
}

/** "ТО-1, ТО-3 и осмотр", "Осмотр" or "". */
export function worksLabel(works: readonly VisitWork[]): string {
  const names = [
    ...new Set(
      works
        .filter((w) => w.produces === "maintenance")
        .map((w) => w.planName.trim())
        .filter(Boolean),
    ),
  ];
  const inspection = works.some((w) => w.produces === "inspection");
  if (names.length === 0) return inspection ? "Осмотр" : "";
  return inspection ? `${names.join(", ")} и осмотр` : names.join(", ");
}

/** "Подъезд 2", "Подъезды 2, 3 и 10" or "" from the lift labels. */
export function entranceLabel(labels: readonly string[]): string {
  const found = new Set<number>();
  for (const label of labels) for (const m of label.matchAll(/подъезд\s*№?\s*(\d+)/giu)) found.add(Number(m[1]));
  const numbers = [...found].sort((a, b) => a - b);
  if (numbers.length === 0) return "";
  if (numbers.length === 1) return `Подъезд ${numbers[0]}`;
  return `Подъезды ${numbers.slice(0, -1).join(", ")} и ${numbers[numbers.length - 1]}`;
}

/** "ТО-1 ×2", "ТО-3", then "Осмотр" when the visit has an inspection. */
export function visitChips(works: readonly VisitWork[]): string[] {
  const counts = new Map<string, number>();
  for (const w of works) if (w.produces === "maintenance") counts.set(w.planName, (counts.get(w.planName) ?? 0) + 1);
  const chips = [...counts].map(([name, n]) => (n > 1 ? `${name} ×${n}` : name));
  if (works.some((w) => w.produces === "inspection")) chips.push("Осмотр");
  return chips;
}

/** Lift facts carried by the works of a visits answer. */
export function liftFactsOf(visits: readonly Visit[]): Map<string, LiftFacts> {
  const out = new Map<string, LiftFacts>();
  for (const v of visits)
    for (const w of v.works)
      if (!out.has(w.assetId) && (w.liftLocation || w.liftModel || w.liftNumber))
        out.set(w.assetId, { location: w.liftLocation, modelName: w.liftModel, displayNumber: w.liftNumber });
  return out;
}

export function visitRow(
  visit: Visit,
  objects: ReadonlyMap<string, ObjectFacts> = new Map(),
  lifts: ReadonlyMap<string, LiftFacts> = new Map(),
): VisitRow {
  const works = visit.works ?? [];
  const object = objects.get(visit.objectId) ?? { title: visit.objectTitle, address: visit.objectAddress };
  const grouped = new Map<string, VisitWork[]>();
  for (const w of works) {
    const list = grouped.get(w.assetId);
    if (list) list.push(w);
    else grouped.set(w.assetId, [w]);
  }
  const rowLifts: VisitLift[] = [...grouped].map(([assetId, list]) => ({
    assetId,
    label: liftLabel(lifts.get(assetId)),
    works: list,
    done: list.every((w) => w.done),
  }));
  const doneLifts = rowLifts.filter((l) => l.done).length;
  return {
    key: `${visit.date}|${visit.objectId}|${visit.mechanicId ?? ""}`,
    visit,
    date: visit.date,
    objectId: visit.objectId,
    mechanicId: visit.mechanicId ?? "",
    mechanicName: visit.mechanicName ?? "",
    title: object.title?.trim() || object.address?.trim() || "Дом",
    address: object.address?.trim() ?? "",
    lifts: rowLifts,
    doneLifts,
    state: doneLifts === 0 ? "open" : doneLifts === rowLifts.length ? "done" : "part",
    shifted: works.some((w) => w.shifted),
    withInspection: works.some((w) => w.produces === "inspection"),
    withMaintenance: works.some((w) => w.produces === "maintenance"),
    chips: visitChips(works),
  };
}

// ---- the board

export type CellTone = "empty" | "flag" | "over" | "low" | "mid";

/** Tone and text of a board cell of `n` lifts under the daily norm. */
export function boardCell(n: number, norm: number, unassignedRow: boolean): { tone: CellTone; text: string } {
  if (n === 0) return { tone: "empty", text: "·" };
  const over = n > norm;
  const tone: CellTone = unassignedRow ? "flag" : over ? "over" : n <= Math.ceil(norm / 2) ? "low" : "mid";
  return { tone, text: over && !unassignedRow ? `${n} !` : String(n) };
}

/** The days a move may go to: from the later of today and the period's first day to its last. */
export function moveRange(period: string, todayDate: string): { min: string; max: string } {
  const first = `${period}-01`;
  const last = `${period}-${String(daysInMonth(Number(period.slice(0, 4)), Number(period.slice(5, 7)))).padStart(2, "0")}`;
  return { min: todayDate > first ? todayDate : first, max: last };
}

/** Why a move to `date` is refused on the client, or null. */
export function moveRefusal(date: string, range: { min: string; max: string }): string | null {
  if (date > range.max || date.slice(0, 7) !== range.max.slice(0, 7)) return "Только внутри месяца";
  if (date < range.min) return "Перенос только вперед — не раньше сегодня.";
  return null;
}

/** Saturday and Sunday are days off unless the one-day calendar answer says otherwise. */
export function isWorkingForMove(date: string, calendar: readonly WorkcalDay[] | null): boolean {
  const kind = calendar?.find((d) => d.date === date)?.kind;
  if (kind === "holiday" || kind === "day_off") return false;
  if (kind === "workday" || kind === "short") return true;
  return isoWeekday(date) <= 5;
}

/** The server's failure of a move, as the move dialog shows it. */
export function moveFailureText(error: unknown): string {
  const text = errorText(error).toLowerCase();
  if (text.includes("inside the month")) return "Только внутри месяца";
  if (text.includes("not before today")) return "Перенос только вперед — не раньше сегодня.";
  if (text.includes("not your visit") || text.includes("own visit only")) return "Только свой выезд";
  return "Не удалось перенести выезд.";
}

/** The five reasons of a move or a skip. */
export const SHIFT_REASONS = [
  "Нет доступа",
  "Авария",
  "Согласовано с УК",
  "Механик недоступен",
  "Другая причина",
] as const;

export type MoveDecision = { kind: "refuse"; text: string } | { kind: "ask" } | { kind: "move" };

/**
 * What pressing "Перенести на …" does: refuse outside the range, ask once for a non-working day
 * (`calendar` null: the one-day calendar failed), else move.
 */
export function moveDecision(
  date: string,
  range: { min: string; max: string },
  calendar: readonly WorkcalDay[] | null,
  confirmed: boolean,
): MoveDecision {
  const refusal = moveRefusal(date, range);
  if (refusal) return { kind: "refuse", text: refusal };
  if (!confirmed && !isWorkingForMove(date, calendar)) return { kind: "ask" };
  return { kind: "move" };
}
