// The export dialog's rules: the period choices with the screen's seed range, validation, the
// texts of export failures and the maintenance journal's file name.
import { formatDate } from "../../../core/format";
import type { PeriodRange } from "./period";

export const PERIOD_ERROR = "Укажите период: начало не позже конца.";
export const EXPORT_FAILED = "Не удалось выгрузить журнал";

export type PeriodMode = "seed" | "thisYear" | "lastYear" | "custom";

export function yearRange(year: number): PeriodRange {
  return { from: `${year}-01-01`, to: `${year}-12-31` };
}

const sameRange = (a: PeriodRange, b: PeriodRange) => a.from === b.from && a.to === b.to;

/** "2024", "2023 — 2024" for whole years, else "01.02.2024 — 29.02.2024". */
export function rangeLabel(range: PeriodRange): string {
  const fromYear = range.from.slice(0, 4);
  const toYear = range.to.slice(0, 4);
  if (range.from.endsWith("-01-01") && range.to.endsWith("-12-31"))
    return fromYear === toYear ? fromYear : `${fromYear} — ${toYear}`;
  return `${formatDate(range.from)} — ${formatDate(range.to)}`;
}

/** The "Период" choices: the seed first unless it is this or last year. */
export function periodModes(seed: PeriodRange | null, now: Date = new Date()): { value: PeriodMode; label: string }[] {
  const year = now.getFullYear();
  const seedShown = seed && !sameRange(seed, yearRange(year)) && !sameRange(seed, yearRange(year - 1));
  return [
    ...(seedShown ? [{ value: "seed" as const, label: rangeLabel(seed) }] : []),
    { value: "thisYear", label: "Этот год" },
    { value: "lastYear", label: "Прошлый год" },
    { value: "custom", label: "Выбрать даты…" },
  ];
}

/** The mode a dialog opens with for a seed range. */
export function initialMode(seed: PeriodRange | null, now: Date = new Date()): PeriodMode {
  if (!seed) return "thisYear";
  if (sameRange(seed, yearRange(now.getFullYear()))) return "thisYear";
  if (sameRange(seed, yearRange(now.getFullYear() - 1))) return "lastYear";
  return "seed";
}

/** The range a mode stands for; null when a date is missing or the start is after the end. */
export function chosenRange(
  mode: PeriodMode,
  seed: PeriodRange | null,
  custom: { from: string; to: string },
  now: Date = new Date(),
): PeriodRange | null {
  const range =
    mode === "thisYear"
      ? yearRange(now.getFullYear())
      : mode === "lastYear"
        ? yearRange(now.getFullYear() - 1)
        : mode === "seed" && seed
          ? seed
          : { from: custom.from, to: custom.to };
  if (!range.from || !range.to || range.from > range.to) return null;
  return range;
}

/** The dialog's text for an export failure. */
export function exportFailureText(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  if (text.includes("planned only"))
    return "Выполненных записей за период нет. Плановые попадут в журнал после выполнения";
  if (text.includes("no records")) return "За выбранный период записей нет";
  return text || EXPORT_FAILED;
}

/** "Журнал №12-3.pdf" for " 12/3 "; "Журнал ТО.pdf" without a number. */
export function maintenanceFileName(journalNumber: string | null | undefined): string {
  const number = (journalNumber ?? "").trim().replace(/[\\/:*?"<>|]+/g, "-");
  return number ? `Журнал №${number}.pdf` : "Журнал ТО.pdf";
}
