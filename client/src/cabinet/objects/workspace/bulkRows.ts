// The workspace's "Добавить несколько лифтов": rows of a pasted list with their problems, the
// pattern generator's limits, and the footer and button texts.
import { liftCountText, parseLiftKind, type LiftInput } from "../model";

export const LIST_ROW_LIMIT = 200;
export const PATTERN_MIN = 1;
export const PATTERN_MAX = 100;

export const ROW_TOO_MANY_COLUMNS = "Больше 7 столбцов. Проверьте разделители.";
export const ROW_BAD_NUMBERS = "Остановки и грузоподъемность должны быть целыми неотрицательными числами.";
export const ROW_BAD_KIND = "Вид: пассажирский или грузовой.";
export const LIST_TOO_LONG = "В списке больше 200 лифтов. Разделите его на части.";
export const LIST_HAS_PROBLEMS = "Исправьте отмеченные строки в списке. Введенные данные сохранены.";
export const EXAMPLE_LIST = "Левый лифт; OTIS Gen2; 123456; 17; 630\nПравый лифт; OTIS Gen2; 123457; 17; 1000";

export interface ListRow {
  /** 1-based line among the non-empty ones. */
  number: number;
  lift: LiftInput;
  problem: string | null;
}

const text = (value: string | undefined): string | null => {
  const trimmed = (value ?? "").trim();
  return trimmed === "" ? null : trimmed;
};

/**
 * One lift per non-empty line, split by tab when the line has one, else by ";": location;
 * model; factory number; stops; capacity; registration number; kind.
 */
export function parseListRows(source: string): ListRow[] {
  return source
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "")
    .map((line, index) => {
      const cells = line.split(line.includes("\t") ? "\t" : ";").map((cell) => cell.trim());
      const [location, modelName, factoryNumber, stops = "", capacity = "", registrationNumber, kindText] = cells;
      const kind = parseLiftKind(kindText);
      let problem: string | null = null;
      if (cells.length > 7) problem = ROW_TOO_MANY_COLUMNS;
      else if (!/^\d*$/.test(stops) || !/^\d*$/.test(capacity)) problem = ROW_BAD_NUMBERS;
      else if (!kind.ok) problem = ROW_BAD_KIND;
      return {
        number: index + 1,
        problem,
        lift: {
          location: text(location),
          entrance: null,
          modelName: text(modelName),
          factoryNumber: text(factoryNumber),
          registrationNumber: text(registrationNumber),
          kind: kind.ok ? kind.kind : null,
          stopsCount: /^\d+$/.test(stops) ? Number(stops) : 0,
          capacity: /^\d+$/.test(capacity) ? Number(capacity) : 0,
        },
      };
    });
}

/** The list's own refusal, or null when it can be added. */
export function listProblem(rows: readonly ListRow[]): string | null {
  if (rows.length > LIST_ROW_LIMIT) return LIST_TOO_LONG;
  if (rows.some((row) => row.problem)) return LIST_HAS_PROBLEMS;
  return null;
}

/** The pattern count's note at its limits. */
export function patternCountNote(count: number): string | null {
  if (count > PATTERN_MAX) return `Не больше ${PATTERN_MAX} за один раз`;
  if (count < PATTERN_MIN) return "Минимум 1 лифт";
  return null;
}

export function addLiftsButton(n: number): string {
  return `Добавить ${liftCountText(n)}`;
}

export function bulkFooter(state: { adding: boolean; blocked: boolean; count: number }): string {
  if (state.adding) return "Добавление оборудования…";
  if (state.blocked || state.count === 0) return "Проверьте данные перед добавлением";
  return `Будет добавлено: ${liftCountText(state.count)}`;
}
