// The visits screen's rules: a visit's state, status, period and description, the due text, the
// screen's query parameters, the month choices, the list with its tabs, the records a visit's
// detail shows, media kinds and the lift labels of the closing dialog.
import { countLabel, isLocalDate, isPeriod, shiftPeriod } from "../../../core/format";
import { LIFT_FORMS, entranceLabel, plannedWorkType, type MaintenanceRecord, type VisitRow } from "../model";

const collator = new Intl.Collator("ru");

// ---- one visit

export type WorkView = "overdue" | "planned" | "done";

export function visitState(row: VisitRow, today: string): WorkView {
  if (row.state === "done") return "done";
  return row.date < today ? "overdue" : "planned";
}

export function visitStatus(row: VisitRow, today: string): string {
  if (row.state === "done") return "Выполнено";
  if (row.state === "part") return "Частично выполнено";
  if (row.date < today) return "Просрочено";
  if (row.date === today) return "Сегодня";
  return "Запланировано";
}

export function visitPeriod(row: VisitRow): string {
  return row.visit.works[0]?.period || row.date.slice(0, 7);
}

export function visitDescription(row: VisitRow): string {
  const reasons = [...new Set(row.visit.works.map((w) => (w.reason ?? "").trim()).filter(Boolean))];
  if (reasons.length) return reasons.join(". ");
  return row.address || "Работы по регламенту";
}

/** "Подъезд 2 · 3 лифта". */
export function visitPlace(row: VisitRow): string {
  return [entranceLabel(row.lifts.map((l) => l.label)), countLabel(row.lifts.length, LIFT_FORMS)]
    .filter(Boolean)
    .join(" · ");
}

// ---- days

function dayNumber(date: string): number {
  const [y, m, d] = date.split("-").map(Number);
  return Date.UTC(y, m - 1, d) / 86_400_000;
}

/** Days from `today` to `date`, counted between local midnights (a DST change is still a day). */
export function daysFrom(today: string, date: string): number {
  return Math.round(dayNumber(date) - dayNumber(today));
}

const DAY_FORMS = ["день", "дня", "дней"] as const;

export function dueText(date: string, today: string): string {
  const d = daysFrom(today, date);
  if (d < 0) return `${countLabel(-d, DAY_FORMS)} просрочки`;
  if (d === 0) return "Сегодня";
  if (d === 1) return "Завтра";
  return `Через ${countLabel(d, DAY_FORMS)}`;
}

// ---- the address

export interface WorkQuery {
  month: string;
  view: WorkView;
  visit: string | null;
  period: string | null;
  mine: boolean;
  q: string;
}

export const WORK_PATH = "/cabinet/work/";

function searchOf(url: string): URLSearchParams {
  const at = url.indexOf("?");
  return new URLSearchParams(at < 0 ? "" : url.slice(at + 1).split("#", 1)[0]);
}

/** The screen's parameters with their fallbacks. */
export function parseWorkQuery(url: string, today: string): WorkQuery {
  const p = searchOf(url);
  const month = p.get("month") ?? "";
  const view = p.get("view");
  const visit = p.get("visit") || null;
  const period = p.get("period") ?? "";
  const keyDate = visit?.split("|", 1)[0] ?? "";
  return {
    month: isPeriod(month) ? month : today.slice(0, 7),
    view: view === "planned" || view === "done" ? view : "overdue",
    visit,
    period: visit ? (isPeriod(period) ? period : isLocalDate(keyDate) ? keyDate.slice(0, 7) : null) : null,
    mine: p.get("mine") === "1",
    q: p.get("q") ?? "",
  };
}

export function workAddress(q: WorkQuery, today: string): string {
  const p = new URLSearchParams();
  if (q.month !== today.slice(0, 7)) p.set("month", q.month);
  if (q.view !== "overdue") p.set("view", q.view);
  if (q.visit) p.set("visit", q.visit);
  if (q.visit && q.period) p.set("period", q.period);
  if (q.mine) p.set("mine", "1");
  if (q.q) p.set("q", q.q);
  const text = p.toString();
  return text ? `${WORK_PATH}?${text}` : WORK_PATH;
}

/** The "Месяц" choices: the next month, the current one and the 23 before it. */
export function monthChoices(today: string): string[] {
  const current = today.slice(0, 7);
  return Array.from({ length: 25 }, (_, i) => shiftPeriod(current, 1 - i));
}

// ---- the list

export interface WorkListInput {
  previous: readonly VisitRow[];
  chosen: readonly VisitRow[];
  mine: boolean;
  userId: string | null;
  today: string;
}

/** The previous month's undone rows, then the chosen month's; only mine when asked. */
export function workRows(input: WorkListInput): VisitRow[] {
  const rows = [...input.previous.filter((r) => r.state !== "done"), ...input.chosen];
  return input.mine ? rows.filter((r) => r.mechanicId === (input.userId ?? "")) : rows;
}

export function tabCounts(rows: readonly VisitRow[], today: string): Record<WorkView, number> {
  const counts: Record<WorkView, number> = { overdue: 0, planned: 0, done: 0 };
  for (const r of rows) counts[visitState(r, today)] += 1;
  return counts;
}

export function matchesSearch(row: VisitRow, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  return [row.title, row.address, ...row.lifts.map((l) => l.label)].some((t) => t.toLowerCase().includes(needle));
}

export function tabRows(rows: readonly VisitRow[], view: WorkView, search: string, today: string): VisitRow[] {
  return rows
    .filter((r) => visitState(r, today) === view && matchesSearch(r, search))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : collator.compare(a.title, b.title)));
}

export const TABS: readonly { view: WorkView; label: string; empty: string }[] = [
  { view: "overdue", label: "Просрочено", empty: "Просроченных выездов нет" },
  { view: "planned", label: "Запланировано", empty: "Запланированных выездов нет" },
  { view: "done", label: "Выполнено", empty: "Выполненных выездов нет" },
];

// ---- the detail's records

function recordPeriod(r: { period?: string | null; date: string }): string {
  return r.period || r.date.slice(0, 7);
}

export function isVoidedRecord(r: MaintenanceRecord): boolean {
  return r.status === "voided" || Boolean(r.voidedAt) || Boolean(r.deletedAt);
}

/** Maintenance rows of the visit: not voided, of its period, of a lift whose work type matches. */
export function visitMaintenanceRows(row: VisitRow, records: readonly MaintenanceRecord[]): MaintenanceRecord[] {
  const period = visitPeriod(row);
  const types = new Map<string, Set<string>>();
  for (const l of row.lifts)
    for (const w of l.works)
      if (w.produces === "maintenance") {
        const set = types.get(l.assetId) ?? new Set<string>();
        set.add(plannedWorkType(w.planSlug, w.planName));
        types.set(l.assetId, set);
      }
  return records.filter(
    (r) => !isVoidedRecord(r) && recordPeriod(r) === period && (types.get(r.liftId)?.has(r.workType) ?? false),
  );
}

/** What the detail needs of an inspection record. */
export interface InspectionLike {
  id: string;
  liftId: string;
  liftName?: string | null;
  plannedDate?: string | null;
  period?: string | null;
  status: string;
  result?: string | null;
  photos?: string[] | null;
  maintenanceId?: string | null;
  voidedAt?: string | null;
}

/** Inspection rows: not voided, of a lift of the visit, tied by period, planned day or record. */
export function visitInspectionRows<T extends InspectionLike>(
  row: VisitRow,
  inspections: readonly T[],
  maintenanceShown: readonly MaintenanceRecord[],
): T[] {
  const period = visitPeriod(row);
  const lifts = new Set(row.lifts.map((l) => l.assetId));
  const records = new Set(maintenanceShown.map((r) => r.id));
  return inspections.filter((i) => {
    if (i.status === "void" || i.voidedAt || !lifts.has(i.liftId)) return false;
    const own = i.period || (i.plannedDate ? i.plannedDate.slice(0, 7) : "");
    return own === period || i.plannedDate === row.date || (i.maintenanceId ? records.has(i.maintenanceId) : false);
  });
}

/** The lift label of a record row: the visit's label of that lift, else the record's name. */
export function liftLabelOf(row: VisitRow, liftId: string, fallback?: string | null): string {
  return row.lifts.find((l) => l.assetId === liftId)?.label || fallback || "Лифт";
}

/** The short step label of a lift: the last part of its label after " · ", else "Лифт <k>". */
export function liftStep(label: string, index: number): string {
  const parts = label.split(" · ");
  const last = parts.length > 1 ? parts[parts.length - 1].trim() : "";
  return last || `Лифт ${index + 1}`;
}

// ---- media

const VIDEO = /\.(mp4|mov|webm|m4v)$/i;

export function isVideo(ref: string): boolean {
  return VIDEO.test(ref.split("?", 1)[0]);
}

// ---- the closing dialog's lift labels

const PLACE_PIECE = /^(корпус|подъезд)(\s|№|$)/iu;

/** Drops "корпус …" and "подъезд …" pieces of the label's first " · " part (kept when nothing remains). */
export function cleanLiftLabel(label: string): string {
  const parts = label.split(" · ");
  const kept = parts[0]
    .split(",")
    .map((p) => p.trim())
    .filter((p) => p && !PLACE_PIECE.test(p));
  if (kept.length === 0) return label;
  return [kept.join(", "), ...parts.slice(1)].join(" · ");
}
