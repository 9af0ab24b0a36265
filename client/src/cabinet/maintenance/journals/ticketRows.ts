// The rows of the tickets journal: closed tickets of the shown kinds created within the range,
// matching the search, newest first and grouped by the month of their creation.
import { localDate, periodLabel, timeZone } from "../../../core/format";
import type { Ticket } from "../../tickets";
import { inTicketJournal, type TicketJournalKind } from "./kinds";
import type { PeriodRange } from "./period";

export const CLOSED_STATUSES: readonly string[] = ["completed", "archived"];

/** Local midnight of a "YYYY-MM-DD" day in a time zone, in ms. */
function dayStart(day: string, zone: string): number {
  const [y, m, d] = day.split("-").map(Number);
  let guess = Date.UTC(y, m - 1, d);
  // Two passes settle the zone's offset around that instant.
  for (let i = 0; i < 2; i++) {
    const shown = localDate(guess, zone);
    const [sy, sm, sd] = shown.split("-").map(Number);
    const wall = new Intl.DateTimeFormat("en-GB", {
      timeZone: zone,
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
      hourCycle: "h23",
    }).formatToParts(new Date(guess));
    const get = (t: string) => Number(wall.find((p) => p.type === t)?.value ?? 0);
    const asUtc = Date.UTC(sy, sm - 1, sd, get("hour"), get("minute"), get("second"));
    guess += Date.UTC(y, m - 1, d) - asUtc;
  }
  return guess;
}

/** The range as instants: from the start day's midnight to the end day's last millisecond. */
export function rangeBounds(range: PeriodRange, zone: string = timeZone()): { start: number; end: number } {
  const start = dayStart(range.from, zone);
  const [y, m, d] = range.to.split("-").map(Number);
  const next = new Date(Date.UTC(y, m - 1, d + 1));
  const nextDay = `${next.getUTCFullYear()}-${String(next.getUTCMonth() + 1).padStart(2, "0")}-${String(next.getUTCDate()).padStart(2, "0")}`;
  return { start, end: dayStart(nextDay, zone) - 1 };
}

export function matchesSearch(ticket: Ticket, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return [ticket.shortId, ticket.objectName, ticket.liftName, ticket.description, ticket.assignedMechanicName].some(
    (v) => (v ?? "").toLowerCase().includes(q),
  );
}

/** Whether a ticket is a row of the journal (hidden ids and the search aside). */
export function isJournalTicket(
  ticket: Ticket,
  kinds: readonly TicketJournalKind[],
  range: PeriodRange,
  zone: string = timeZone(),
): boolean {
  if (!CLOSED_STATUSES.includes(ticket.status)) return false;
  if (!kinds.some((k) => inTicketJournal(k, ticket.ticketType))) return false;
  const created = Date.parse(ticket.createdAt);
  if (!Number.isFinite(created)) return true;
  const { start, end } = rangeBounds(range, zone);
  return created >= start && created <= end;
}

export interface MonthGroup {
  title: string;
  tickets: Ticket[];
}

/** The rows, newest first, grouped by "<Месяц> <year>" of their creation. */
export function journalGroups(
  tickets: readonly Ticket[],
  options: {
    kinds: readonly TicketJournalKind[];
    range: PeriodRange;
    query: string;
    hidden?: ReadonlySet<string>;
    zone?: string;
  },
): MonthGroup[] {
  const zone = options.zone ?? timeZone();
  const rows = tickets
    .filter((t) => !options.hidden?.has(t.id))
    .filter((t) => isJournalTicket(t, options.kinds, options.range, zone))
    .filter((t) => matchesSearch(t, options.query))
    .sort((a, b) => (Date.parse(b.createdAt) || 0) - (Date.parse(a.createdAt) || 0));
  const groups: MonthGroup[] = [];
  for (const ticket of rows) {
    const day = localDate(ticket.createdAt, zone);
    const title = day ? periodLabel(day.slice(0, 7)) : "Дата не указана";
    const last = groups[groups.length - 1];
    if (last && last.title === title) last.tickets.push(ticket);
    else groups.push({ title, tickets: [ticket] });
  }
  return groups;
}
