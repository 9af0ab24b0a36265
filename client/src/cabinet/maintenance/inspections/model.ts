// Periodic inspections as the client sees them: the record, completion targets, the result and
// overdue rules, void reasons, the paging merge, open and closed items, and the error texts of
// every inspection action. Pure functions; the store and the screens build on them.
import { ApiError, NetError } from "../../../core/api";
import type { Occurrence } from "../model";

export type InspectionStatus = "planned" | "done" | "void";

export interface InspectionRecord {
  id: string;
  shortId?: string | null;
  liftId: string;
  liftName?: string | null;
  liftLocation?: string | null;
  registrationNumber?: string | null;
  objectId?: string | null;
  objectTitle?: string | null;
  objectAddress?: string | null;
  plannedDate: string;
  period?: string | null;
  status: InspectionStatus;
  inspectedAt?: string | null;
  result?: string | null;
  hasDefects?: boolean;
  remedyNote?: string | null;
  photos?: string[];
  inspectorId?: string | null;
  inspectorName?: string | null;
  signedByName?: string | null;
  signedAt?: string | null;
  voidedAt?: string | null;
  voidedByName?: string | null;
  voidReason?: string | null;
  exportedAt?: string | null;
  transcribedAt?: string | null;
  paperNumber?: string | null;
  maintenanceId?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}

/** What a completion acts on: a planned record, or a due inspection of the schedule. */
export type InspectionTarget =
  | { kind: "record"; id: string; record?: InspectionRecord }
  | { kind: "occurrence"; assetId: string; period: string; occurrence?: Occurrence };

export function targetKey(target: InspectionTarget): string {
  return target.kind === "record" ? target.id : occurrenceKey(target.assetId, target.period);
}

export function occurrenceKey(assetId: string, period: string): string {
  return `${assetId}|${period}`;
}

/** The plan month: `period`, else the month of `plannedDate`. */
export function recordPeriod(r: Pick<InspectionRecord, "period" | "plannedDate">): string {
  return r.period || (r.plannedDate ?? "").slice(0, 7);
}

export const NO_DEFECTS = "Замечаний нет";
export const DESCRIBE_DEFECTS = "Опишите выявленные неисправности.";

/** The result rule: trimmed; defects need a real description; nothing found → "Замечаний нет". */
export function checkResult(
  text: string,
  hasDefects: boolean,
): { ok: true; result: string } | { ok: false; error: string } {
  const result = text.trim();
  if (hasDefects && (!result || result.toLocaleLowerCase("ru") === NO_DEFECTS.toLocaleLowerCase("ru")))
    return { ok: false, error: DESCRIBE_DEFECTS };
  return { ok: true, result: result || NO_DEFECTS };
}

function monthIndex(period: string): number {
  const [y, m] = period.split("-").map(Number);
  return (y ?? 0) * 12 + (m ?? 0);
}

/** A period before the current month. */
export function isOverdue(period: string, today: string): boolean {
  return monthIndex(period) < monthIndex(today.slice(0, 7));
}

export const VOID_REASONS = [
  "Дубль записи",
  "Ошибка в дате",
  "Лифт выведен из эксплуатации",
  "Другая причина",
] as const;

export const PAGE_SIZE = 200;

/** Appends a page; a later copy of an id replaces the earlier one in its first place. */
export function mergeById<T extends { id: string }>(into: readonly T[], page: readonly T[]): T[] {
  const index = new Map<string, number>();
  const out = [...into];
  out.forEach((r, i) => index.set(r.id, i));
  for (const r of page) {
    const at = index.get(r.id);
    if (at === undefined) {
      index.set(r.id, out.length);
      out.push(r);
    } else out[at] = r;
  }
  return out;
}

/** The stored reference of an uploaded photo: `url`, else `fileKey`, else `key`. */
export function photoReference(answer: unknown): string | null {
  if (!answer || typeof answer !== "object") return null;
  const a = answer as Record<string, unknown>;
  for (const key of ["url", "fileKey", "key"]) {
    const v = a[key];
    if (typeof v === "string" && v.trim()) return v;
  }
  return null;
}

export const PHOTO_FAILED = "Не удалось загрузить фото";

// ---- open and closed items

export interface OpenItem {
  key: string;
  target: InspectionTarget;
  liftId: string;
  period: string;
  date: string;
  objectId: string;
  objectTitle: string;
  objectAddress: string;
  liftName: string;
  liftLocation: string;
  registrationNumber: string;
  record?: InspectionRecord;
}

export function openItems(records: readonly InspectionRecord[], occurrences: readonly Occurrence[]): OpenItem[] {
  const out: OpenItem[] = [];
  // Any record of a lift's month (a void one too) settles its due inspection.
  const recorded = new Set(records.map((r) => occurrenceKey(r.liftId, recordPeriod(r))));
  for (const r of records)
    if (r.status === "planned")
      out.push({
        key: r.id,
        target: { kind: "record", id: r.id, record: r },
        liftId: r.liftId,
        period: recordPeriod(r),
        date: r.plannedDate,
        objectId: r.objectId ?? "",
        objectTitle: r.objectTitle ?? "",
        objectAddress: r.objectAddress ?? "",
        liftName: r.liftName ?? "",
        liftLocation: r.liftLocation ?? "",
        registrationNumber: r.registrationNumber ?? "",
        record: r,
      });
  const seen = new Set<string>();
  for (const o of occurrences) {
    if (o.produces && o.produces !== "inspection") continue;
    const key = occurrenceKey(o.assetId, o.period);
    if (recorded.has(key) || seen.has(key)) continue;
    seen.add(key);
    out.push({
      key,
      target: { kind: "occurrence", assetId: o.assetId, period: o.period, occurrence: o },
      liftId: o.assetId,
      period: o.period,
      date: o.date,
      objectId: o.objectId,
      objectTitle: (o as Occurrence & { objectTitle?: string }).objectTitle ?? "",
      objectAddress: o.objectAddress ?? "",
      liftName: o.liftName ?? "",
      liftLocation: "",
      registrationNumber: o.registrationNumber ?? "",
    });
  }
  return out.sort((a, b) => a.date.localeCompare(b.date) || a.key.localeCompare(b.key));
}

function includesFolded(values: readonly (string | null | undefined)[], q: string): boolean {
  const needle = q.trim().toLocaleLowerCase("ru");
  if (!needle) return true;
  return values.some((v) => (v ?? "").toLocaleLowerCase("ru").includes(needle));
}

export function openMatches(item: OpenItem, q: string): boolean {
  return includesFolded([item.objectTitle, item.objectAddress, item.liftName, item.registrationNumber], q);
}

export function closedMatches(r: InspectionRecord, q: string): boolean {
  return includesFolded(
    [
      r.objectTitle,
      r.objectAddress,
      r.liftName,
      r.registrationNumber,
      r.result,
      r.inspectorName,
      r.shortId,
      r.signedByName,
      r.voidReason,
    ],
    q,
  );
}

export function closedItems(records: readonly InspectionRecord[], transcribedOnly: boolean): InspectionRecord[] {
  return records
    .filter((r) => r.status !== "planned" && (!transcribedOnly || !!r.transcribedAt))
    .sort((a, b) => b.plannedDate.localeCompare(a.plannedDate) || (b.shortId ?? "").localeCompare(a.shortId ?? ""));
}

export type ClosedBadge = "Аннулирован" | "Есть замечания" | "Выполнено";
export function closedStatus(r: InspectionRecord): ClosedBadge {
  if (r.status === "void") return "Аннулирован";
  return r.hasDefects ? "Есть замечания" : "Выполнено";
}

// ---- rights ("unknown permissions pass": `ready` false)

export interface InspectionRights {
  export: boolean;
  complete: boolean;
  create: boolean;
  void: boolean;
  remedyAny: boolean;
  remedyOwn: boolean;
}

export function inspectionRights(ready: boolean, perms: readonly string[]): InspectionRights {
  const has = (p: string) => !ready || perms.includes(p);
  return {
    export: has("inspection.export"),
    complete: has("inspection.update") || has("inspection.update.any") || has("inspection.complete.any"),
    create: has("inspection.create"),
    void: has("inspection.void"),
    remedyAny: has("inspection.update.any"),
    remedyOwn: has("inspection.update"),
  };
}

export function mayRemedy(r: InspectionRecord, rights: InspectionRights, me: string | null): boolean {
  if (r.status !== "done" || !r.hasDefects || (r.remedyNote ?? "").trim()) return false;
  return rights.remedyAny || (rights.remedyOwn && !!me && r.inspectorId === me);
}

export function mayVoid(r: InspectionRecord, rights: InspectionRights): boolean {
  return r.status === "done" && rights.void;
}

// ---- errors

export const CHANGED_AFTER_UNKNOWN_INSPECTION =
  "Результат предыдущей отправки неизвестен. Обновите список осмотров перед изменением записи.";

export const INSPECTION_FALLBACK = "Не удалось изменить запись осмотра. Повторите";

function failureTexts(error: unknown): { code: string; message: string } {
  let code = "";
  let message = "";
  if (error instanceof NetError && error.data && typeof error.data === "object") {
    const data = error.data as { error?: unknown; message?: unknown };
    if (typeof data.error === "string") code = data.error.trim();
    if (typeof data.message === "string") message = data.message.trim();
  }
  if (!code && !message) {
    if (error instanceof ApiError && !error.fromAnswer) return { code, message };
    if (error instanceof NetError && error.status === 0) return { code, message };
    if (error instanceof Error) message = error.message.trim();
    else if (typeof error === "string") message = error.trim();
  }
  if (/^Ошибка запроса \(\d+\)$/.test(message)) message = "";
  return { code, message };
}

/** The text of a failed inspection action. */
export function inspectionErrorMessage(error: unknown): string {
  const { code, message } = failureTexts(error);
  const all = `${code} ${message}`.toLowerCase();
  const status = error instanceof NetError ? error.status : -1;
  if (all.includes("already closed")) return "Запись уже закрыта — заполненную строку не переписывают";
  if (all.includes("records per request")) return "Слишком много записей за один раз";
  if (all.includes("voided")) return "Запись аннулирована";
  if (all.includes("forbidden") || all.includes("403") || status === 403) return "Нет доступа к этому действию";
  if (message) return message;
  if (code) return code;
  return INSPECTION_FALLBACK;
}

/** Whether an answer settles an attempt (the key is dropped) or leaves its outcome unknown. */
export function settlesAttempt(error: unknown): boolean {
  return error instanceof NetError && [400, 403, 404, 422].includes(error.status);
}

// ---- the inspection screen's address

export const INSPECTIONS_PATH = "/cabinet/work/inspections/";
export const JOURNAL_PATH = "/cabinet/journals/inspections/";
export const VIEW_PATH = "/cabinet/work/inspections/view/";
export const JOURNAL_VIEW_PATH = "/cabinet/journals/inspections/view/";

export function safeReturnTo(value: string | null | undefined): string {
  return value && value.startsWith("/cabinet/") ? value : INSPECTIONS_PATH;
}

export function viewAddress(id: string, returnTo?: string): string {
  const q = new URLSearchParams({ id });
  if (returnTo) q.set("returnTo", returnTo);
  return `${VIEW_PATH}?${q.toString()}`;
}

/** The journal's view address forwards to the screen, with `returnTo` the journal when absent. */
export function forwardedViewAddress(search: string): string {
  const q = new URLSearchParams(search);
  if (!q.get("returnTo")) q.set("returnTo", JOURNAL_PATH);
  return `${VIEW_PATH}?${q.toString()}`;
}

/** The lift line of a card: its location and "Лифт №<number>". */
export function liftLine(r: { liftLocation?: string | null; registrationNumber?: string | null }): string {
  return [r.liftLocation?.trim(), r.registrationNumber ? `Лифт №${r.registrationNumber}` : ""]
    .filter(Boolean)
    .join(" · ");
}

// ---- the list's months, tabs and card texts

/** Months whose due inspections the list loads: the chosen month, or the year up to now. */
export function monthsToLoad(period: { year: number; month: number | null }, today: string): string[] {
  const pad = (n: number) => String(n).padStart(2, "0");
  if (period.month !== null) return [`${period.year}-${pad(period.month + 1)}`];
  const year = Number(today.slice(0, 4));
  const last = period.year < year ? 12 : period.year === year ? Number(today.slice(5, 7)) : 0;
  return Array.from({ length: last }, (_, i) => `${period.year}-${pad(i + 1)}`);
}

export type ListMode = "overdue" | "planned" | "done" | "transcribed";

export const WORK_TABS: readonly { mode: ListMode; label: string }[] = [
  { mode: "overdue", label: "Просрочено" },
  { mode: "planned", label: "Запланировано" },
  { mode: "done", label: "Выполнено" },
  { mode: "transcribed", label: "Перенесенные" },
];
export const JOURNAL_TABS = WORK_TABS.slice(2);

export function listMode(value: string | null, journal: boolean): ListMode {
  const tabs = journal ? JOURNAL_TABS : WORK_TABS;
  return tabs.find((t) => t.mode === value)?.mode ?? tabs[0].mode;
}

const SHORT = ["янв", "фев", "мар", "апр", "мая", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"];

/** The local day of a date or a moment as "YYYY-MM-DD" (local parts, never UTC). */
export function localDay(value: string | null | undefined): string {
  if (!value) return "";
  if (/^\d{4}-\d{2}-\d{2}$/.test(value)) return value;
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return "";
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** "5 июн". */
export function dayShortMonth(value: string | null | undefined): string {
  const day = localDay(value);
  return day ? `${Number(day.slice(8, 10))} ${SHORT[Number(day.slice(5, 7)) - 1]}` : "";
}

/** "05.06.2025". */
export function dottedDay(value: string | null | undefined): string {
  const day = localDay(value);
  return day ? `${day.slice(8, 10)}.${day.slice(5, 7)}.${day.slice(0, 4)}` : "";
}

export function cardTitle(r: {
  objectTitle?: string | null;
  objectAddress?: string | null;
  liftLocation?: string | null;
  registrationNumber?: string | null;
  liftName?: string | null;
}): string {
  return r.objectTitle || r.objectAddress || liftLine(r) || r.liftName || "";
}

export function closedDescription(r: InspectionRecord): string {
  if (r.status === "void") return r.voidReason ?? "";
  return r.result || r.remedyNote || "";
}

/** The row went into a printed journal before it was voided. */
export function voidedAfterExport(r: InspectionRecord): boolean {
  if (!r.voidedAt || !r.exportedAt) return false;
  return new Date(r.voidedAt).getTime() > new Date(r.exportedAt).getTime();
}

export function viewBadge(r: InspectionRecord): string {
  if (r.status === "void") return "Аннулирован";
  if (r.status === "planned") return "Запланирован";
  return r.hasDefects ? "Есть замечания" : "Замечаний нет";
}

/** The unscheduled inspection's lift label: location, else model, else "Лифт", with its number. */
export function unscheduledLiftLabel(l: {
  location?: string | null;
  modelName?: string | null;
  registrationNumber?: string | null;
}): string {
  const base = l.location?.trim() || l.modelName?.trim() || "Лифт";
  return l.registrationNumber ? `${base} (№${l.registrationNumber})` : base;
}
