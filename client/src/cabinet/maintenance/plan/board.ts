// The month plan board's figures over the visit rows: engineers, day columns, metrics, cells and
// the visit list's filters.
import {
  LIFT_FORMS,
  boardCell,
  dayLabel,
  monthDates,
  plural,
  workingDays,
  type CellTone,
  type LayoutPreview,
  type VisitRow,
  type WorkcalDay,
} from "../model";

const collator = new Intl.Collator("ru");

export interface BoardEngineer {
  id: string;
  name: string;
  lifts: number;
}

/** Engineers with visits (and their lifts), then those of the dry run not yet present. */
export function boardEngineers(rows: readonly VisitRow[], preview: LayoutPreview | null): BoardEngineer[] {
  const byId = new Map<string, BoardEngineer>();
  for (const r of rows) {
    if (!r.mechanicId) continue;
    const e = byId.get(r.mechanicId) ?? { id: r.mechanicId, name: r.mechanicName, lifts: 0 };
    e.lifts += r.lifts.length;
    byId.set(r.mechanicId, e);
  }
  for (const m of preview?.mechanics ?? [])
    if (!byId.has(String(m.mechanicId)))
      byId.set(String(m.mechanicId), { id: String(m.mechanicId), name: m.name, lifts: m.lifts });
  return [...byId.values()].sort((a, b) => b.lifts - a.lifts || collator.compare(a.name, b.name));
}

/** Working days of the month plus every other date that has visits. */
export function boardDays(
  period: string,
  rows: readonly VisitRow[],
  workdays: readonly number[],
  calendar: readonly WorkcalDay[],
): string[] {
  const working = new Set(workingDays(period, workdays, calendar));
  const withVisits = new Set(rows.map((r) => r.date));
  return monthDates(period).filter((d) => working.has(d) || withVisits.has(d));
}

/** Lifts of an engineer ("" for nobody) on a date. */
export function liftsOn(rows: readonly VisitRow[], mechanicId: string, date: string): number {
  return rows.filter((r) => r.date === date && r.mechanicId === mechanicId).reduce((n, r) => n + r.lifts.length, 0);
}

export interface BoardMetrics {
  lifts: number;
  done: number;
  ahead: number;
  overdue: number;
  unassigned: number;
  overNorm: number;
}

export function boardMetrics(
  rows: readonly VisitRow[],
  engineers: readonly BoardEngineer[],
  days: readonly string[],
  norm: number,
  today: string,
): BoardMetrics {
  let lifts = 0;
  let done = 0;
  let overdue = 0;
  let unassigned = 0;
  for (const r of rows) {
    lifts += r.lifts.length;
    done += r.doneLifts;
    if (r.date < today) overdue += r.lifts.length - r.doneLifts;
    if (!r.mechanicId) unassigned += r.lifts.length;
  }
  // (engineer, date) pairs over the norm; the "Без механика" row does not count.
  let overNorm = 0;
  for (const e of engineers) for (const d of days) if (liftsOn(rows, e.id, d) > norm) overNorm += 1;
  return { lifts, done, ahead: lifts - done - overdue, overdue, unassigned, overNorm };
}

export interface BoardCellView {
  tone: CellTone;
  text: string;
  tooltip: string;
}

export function cellView(
  n: number,
  norm: number,
  date: string,
  engineer: string,
  unassignedRow: boolean,
): BoardCellView {
  const { tone, text } = boardCell(n, norm, unassignedRow);
  const over = n > norm && !unassignedRow;
  return {
    tone,
    text,
    tooltip: `${dayLabel(date)} · ${engineer} · ${n} ${plural(n, LIFT_FORMS)}${over ? " · Сверх нормы" : ""}`,
  };
}

/** `mechanicId` null: the whole day; "": visits without engineer. */
export interface Selection {
  date: string;
  mechanicId: string | null;
}

export function defaultSelection(days: readonly string[], rows: readonly VisitRow[], today: string): Selection | null {
  if (days.length === 0) return null;
  const date = days.includes(today) ? today : (days.find((d) => rows.some((r) => r.date === d)) ?? days[0]);
  return { date, mechanicId: null };
}

export type StateFilter = "all" | "overdue" | "done";

export interface ListQuery {
  mode: "day" | "month";
  selection: Selection | null;
  state: StateFilter;
  search: string;
  today: string;
}

export function listRows(rows: readonly VisitRow[], q: ListQuery): VisitRow[] {
  const needle = q.search.trim().toLowerCase();
  return rows
    .filter((r) => {
      if (q.mode === "day" && q.selection) {
        if (r.date !== q.selection.date) return false;
        if (q.selection.mechanicId !== null && r.mechanicId !== q.selection.mechanicId) return false;
      }
      if (q.state === "overdue" && (r.state === "done" || r.date >= q.today)) return false;
      if (q.state === "done" && r.state !== "done") return false;
      if (!needle) return true;
      return [r.title, r.address, ...r.lifts.map((l) => l.label)].some((t) => t.toLowerCase().includes(needle));
    })
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : collator.compare(a.title, b.title)));
}

/** "День k из n" when the same object and engineer have n > 1 visit dates in the month. */
export function dayOfVisits(rows: readonly VisitRow[], row: VisitRow): { k: number; n: number } | null {
  const dates = [
    ...new Set(rows.filter((r) => r.objectId === row.objectId && r.mechanicId === row.mechanicId).map((r) => r.date)),
  ].sort();
  return dates.length > 1 ? { k: dates.indexOf(row.date) + 1, n: dates.length } : null;
}
