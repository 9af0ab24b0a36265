// Visits as the board and the work screens list them: lifts, works, entrances and rows.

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
