// The catalog's pure rules: live stopped counts from the company's tickets, filter tabs, search
// and the page address that keeps them.
import {
  isStoppingTicket,
  objectLiftTotal,
  objectStoppedCount,
  type ServiceObject,
  type StoppingTicketFields,
} from "../model";

export type CatalogView = "all" | "working" | "stopped";

export const CATALOG_VIEWS: ReadonlyArray<{ value: CatalogView; label: string }> = [
  { value: "all", label: "Все" },
  { value: "working", label: "В работе" },
  { value: "stopped", label: "Есть остановки" },
];

export type TicketWithObject = StoppingTicketFields & { objectId?: string | null };

/** Lift ids that stand, per object, by the open stopping tickets. */
export function stoppedLiftsByObject(tickets: readonly TicketWithObject[]): Map<string, Set<string>> {
  const byObject = new Map<string, Set<string>>();
  for (const ticket of tickets) {
    if (!ticket.objectId || !ticket.liftId || !isStoppingTicket(ticket)) continue;
    const key = String(ticket.objectId);
    let lifts = byObject.get(key);
    if (!lifts) byObject.set(key, (lifts = new Set()));
    lifts.add(String(ticket.liftId));
  }
  return byObject;
}

export interface CatalogRow {
  object: ServiceObject;
  total: number;
  stopped: number;
  /** Title and address in search form. */
  haystack: string;
}

/**
 * The object's stopped count: from the tickets once the ticket store holds them (so a new
 * stopping ticket shows without a reload), else the server's figure.
 */
export function liveStoppedCount(object: ServiceObject, live: Map<string, Set<string>> | null): number {
  if (!live) return objectStoppedCount(object);
  const total = objectLiftTotal(object);
  return Math.min(total, live.get(String(object.id))?.size ?? 0);
}

/** Lower case by Russian rules; "ё" is searched as "е". */
export function searchForm(text: string | null | undefined): string {
  return (text ?? "").toLocaleLowerCase("ru-RU").replace(/ё/g, "е").trim();
}

export function catalogRows(objects: readonly ServiceObject[], live: Map<string, Set<string>> | null): CatalogRow[] {
  return objects.map((object) => ({
    object,
    total: objectLiftTotal(object),
    stopped: liveStoppedCount(object, live),
    haystack: `${searchForm(object.title)}\n${searchForm(object.address)}`,
  }));
}

export function inView(row: Pick<CatalogRow, "total" | "stopped">, view: CatalogView): boolean {
  if (view === "working") return row.total > 0 && row.stopped === 0;
  if (view === "stopped") return row.stopped > 0;
  return true;
}

export function catalogCounts(rows: readonly CatalogRow[]): Record<CatalogView, number> {
  const counts = { all: rows.length, working: 0, stopped: 0 };
  for (const row of rows) {
    if (inView(row, "working")) counts.working += 1;
    if (inView(row, "stopped")) counts.stopped += 1;
  }
  return counts;
}

export function filterRows(rows: readonly CatalogRow[], view: CatalogView, query: string): CatalogRow[] {
  const needle = searchForm(query);
  return rows.filter((row) => inView(row, view) && (needle === "" || row.haystack.includes(needle)));
}

export interface CatalogQuery {
  q: string;
  view: CatalogView;
  object: string | null;
  lift: string | null;
}

export function parseCatalogQuery(url: string): CatalogQuery {
  const params = new URL(url, "http://x").searchParams;
  const view = params.get("view");
  return {
    q: params.get("q") ?? "",
    view: view === "working" || view === "stopped" ? view : "all",
    object: params.get("object") || null,
    lift: params.get("lift") || null,
  };
}

export function catalogAddress(query: CatalogQuery): string {
  const params = new URLSearchParams();
  if (query.q) params.set("q", query.q);
  if (query.view !== "all") params.set("view", query.view);
  if (query.object) params.set("object", query.object);
  if (query.object && query.lift) params.set("lift", query.lift);
  const text = params.toString();
  return `/cabinet/objects/${text ? `?${text}` : ""}`;
}
