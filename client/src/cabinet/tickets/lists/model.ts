// The pure rules of the ticket lists: which tickets each list shows, the filter keys and their
// options, search, ordering, month groups of the history, and the commit of a deferred delete.
import { NetError } from "../../../core/api";
import { formatDate, formatTime, localDate, periodLabel, periodOf, timeZone } from "../../../core/format";
import { TICKET_TYPES, statusLabel, ticketTypeLabel } from "../lifecycle";
import type { Ticket } from "../model";

export type FilterField = "status" | "mechanic" | "type" | "object";

export const FILTER_LABELS: Record<FilterField, string> = {
  status: "Статус",
  mechanic: "Механик",
  type: "Тип",
  object: "Объект",
};

export type ListKind = "active" | "proposed" | "history";

export const LIST_FILTERS: Record<ListKind, readonly FilterField[]> = {
  active: ["status", "mechanic", "type"],
  history: ["type", "mechanic", "object"],
  proposed: ["type", "object"],
};

export interface ChosenFilter {
  field: FilterField;
  value: string;
}

export const NO_MECHANIC = "Не назначен";
export const NO_OBJECT = "Без объекта";

/** The ticket's key for a filter field; a chosen value must equal it. */
export function filterKey(ticket: Ticket, field: FilterField): string {
  switch (field) {
    case "status":
      return statusLabel(ticket);
    case "mechanic":
      return ticket.assignedMechanicName || NO_MECHANIC;
    case "type":
      return ticketTypeLabel(ticket.ticketType, "filter");
    case "object":
      return ticket.objectName || NO_OBJECT;
  }
}

export interface FilterOption {
  value: string;
  count: number;
}

const typeRank = new Map<string, number>();
TICKET_TYPES.forEach((t, i) => {
  if (!typeRank.has(t.label)) typeRank.set(t.label, i);
});

/** Distinct keys among the screen's tickets with their counts; types in the product's type order. */
export function filterOptions(tickets: readonly Ticket[], field: FilterField): FilterOption[] {
  const counts = new Map<string, number>();
  for (const t of tickets) {
    const key = filterKey(t, field);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const options = [...counts].map(([value, count]) => ({ value, count }));
  if (field === "type") {
    const rank = (v: string) => typeRank.get(v) ?? TICKET_TYPES.length;
    return options.sort((a, b) => rank(a.value) - rank(b.value) || a.value.localeCompare(b.value, "ru"));
  }
  return options.sort((a, b) => a.value.localeCompare(b.value, "ru"));
}

export function matchesSearch(ticket: Ticket, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  const fields = [ticket.shortId, ticket.objectName, ticket.liftName, ticket.assignedMechanicName, ticket.description];
  return fields.some((f) => typeof f === "string" && f.toLowerCase().includes(q));
}

export function applyFilters(tickets: readonly Ticket[], filters: readonly ChosenFilter[], query: string): Ticket[] {
  return tickets.filter((t) => filters.every((f) => filterKey(t, f.field) === f.value) && matchesSearch(t, query));
}

/** Newest first by a text timestamp (the server's ISO form orders as text). */
function newestFirst(key: (t: Ticket) => string): (a: Ticket, b: Ticket) => number {
  return (a, b) => {
    const x = key(a);
    const y = key(b);
    return x < y ? 1 : x > y ? -1 : 0;
  };
}

export const historyTime = (t: Ticket): string => t.resolutionTime || t.updatedAt;

/** The tickets a list is built from, before filters and search, in the list's order. */
export function listBase(kind: ListKind, tickets: readonly Ticket[], hidden: ReadonlySet<string>): Ticket[] {
  const visible = tickets.filter((t) => !hidden.has(t.id));
  if (kind === "active")
    return visible
      .filter((t) => t.status !== "archived" && t.status !== "proposed")
      .sort(newestFirst((t) => t.updatedAt));
  if (kind === "history")
    return visible.filter((t) => t.status === "completed" || t.status === "archived").sort(newestFirst(historyTime));
  return visible.sort(newestFirst((t) => t.createdAt));
}

export interface MonthGroup {
  period: string;
  title: string;
  count: number;
  tickets: Ticket[];
}

/** History grouped by the month of its time, in the order of the (already sorted) list. */
export function monthGroups(tickets: readonly Ticket[], zone: string = timeZone()): MonthGroup[] {
  const groups: MonthGroup[] = [];
  const byPeriod = new Map<string, MonthGroup>();
  for (const t of tickets) {
    const period = periodOf(historyTime(t), zone);
    let group = byPeriod.get(period);
    if (!group) {
      group = { period, title: periodLabel(period) || "Без даты", count: 0, tickets: [] };
      byPeriod.set(period, group);
      groups.push(group);
    }
    group.count += 1;
    group.tickets.push(t);
  }
  return groups;
}

/** "Сегодня, 10:30", "Вчера, 10:30" or "01.03.2026, 10:30". */
export function createdLabel(createdAt: string, now: Date = new Date(), zone: string = timeZone()): string {
  if (!createdAt) return "";
  const day = localDate(createdAt, zone);
  const today = localDate(now, zone);
  const yesterday = localDate(new Date(now.getTime() - 86_400_000), zone);
  const date = day === today ? "Сегодня" : day === yesterday ? "Вчера" : formatDate(createdAt, zone);
  return `${date}, ${formatTime(createdAt, zone)}`;
}

export const DELETE_FAILED = "Не удалось удалить заявки.";
export const deletedNotice = (n: number): string => `Удалено: ${n}`;

export interface DeleteDeps {
  isLocal(id: string): boolean;
  discardTicket(id: string): void;
  remove(id: string): Promise<void>;
  removeTickets(ids: readonly string[]): void;
}

/**
 * Commits a delete: tickets still in the outbox are discarded, the others removed on the server
 * in parallel. Every ticket the server did delete leaves the store, even when others failed, so
 * that only the failed ones come back. A ticket the server no longer has counts as deleted.
 */
export async function commitDelete(ids: readonly string[], deps: DeleteDeps): Promise<{ failed: string[] }> {
  const remote: string[] = [];
  for (const id of ids) {
    if (deps.isLocal(id)) deps.discardTicket(id);
    else remote.push(id);
  }
  const results = await Promise.allSettled(remote.map((id) => deps.remove(id)));
  const done: string[] = [];
  const failed: string[] = [];
  results.forEach((r, i) => {
    const gone = r.status === "fulfilled" || (r.reason instanceof NetError && r.reason.status === 404);
    (gone ? done : failed).push(remote[i]);
  });
  if (done.length) deps.removeTickets(done);
  return { failed };
}

/** The selection keeps only ids still visible. */
export function keepVisible(selected: ReadonlySet<string>, visible: readonly Ticket[]): Set<string> {
  const ids = new Set(visible.map((t) => t.id));
  const next = new Set<string>();
  for (const id of selected) if (ids.has(id)) next.add(id);
  return next;
}
