// The plan board's cells and the rules of moving a visit to another day.
import { daysInMonth } from "../../../core/format";
import { isoWeekday } from "./calendar";
import { errorText } from "./errors";
import { type WorkcalDay } from "./records";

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
