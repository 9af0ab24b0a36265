// The lifts page's simple form for several lifts: a pasted list (columns split by ";") or a
// generator; no row checks, invalid numbers count as 0.
import { liftCountText, parseLiftKind, wholeOrZero, type LiftInput, type LiftKind } from "../model";

export const BULK_MAX = 100;
export const PREVIEW_ROWS = 30;

const text = (value: string | undefined): string | null => {
  const trimmed = (value ?? "").trim();
  return trimmed === "" ? null : trimmed;
};

/** One lift per non-empty line: location; model; factory number; stops; capacity; registration number; kind. */
export function parseSimpleList(source: string): LiftInput[] {
  return source
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "")
    .map((line) => {
      const [location, modelName, factoryNumber, stops, capacity, registrationNumber, kind] = line.split(";");
      const parsedKind = parseLiftKind(kind);
      return {
        location: text(location),
        entrance: null,
        modelName: text(modelName),
        factoryNumber: text(factoryNumber),
        registrationNumber: text(registrationNumber),
        kind: parsedKind.ok ? parsedKind.kind : null,
        stopsCount: wholeOrZero(stops),
        capacity: wholeOrZero(capacity),
      };
    });
}

export interface GeneratorInput {
  count: number;
  /** "{n}" is replaced by the lift's number. */
  template: string;
  modelName: string;
  kind: LiftKind | null;
  stopsCount: string;
  capacity: string;
}

export function generateLifts(input: GeneratorInput): LiftInput[] {
  const count = Math.max(0, Math.min(Math.trunc(Number(input.count) || 0), BULK_MAX));
  return Array.from({ length: count }, (_, index) => {
    const n = String(index + 1);
    return {
      location: text(input.template.split("{n}").join(n)),
      entrance: n,
      modelName: text(input.modelName),
      factoryNumber: null,
      registrationNumber: null,
      kind: input.kind,
      stopsCount: wholeOrZero(input.stopsCount),
      capacity: wholeOrZero(input.capacity),
    };
  });
}

/** The rows the preview draws and the line about the rest. */
export function previewOf<T>(rows: readonly T[]): { rows: T[]; more: string | null } {
  const rest = rows.length - PREVIEW_ROWS;
  return { rows: rows.slice(0, PREVIEW_ROWS), more: rest > 0 ? `… и еще ${rest}` : null };
}

export function addButtonText(n: number): string {
  return `Добавить ${liftCountText(n)}`;
}
