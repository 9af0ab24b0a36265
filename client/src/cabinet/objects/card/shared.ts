// What the object and lift cards share: the rights they draw under, the company's tickets from
// the ticket store, and the slots that later modules fill (hidden while empty).
import { useMemo } from "react";
import { useAccount } from "../../../core/accounts";
import { usePerms } from "../../../core/cabinet";
import { useTickets, type Ticket } from "../../tickets";
import { objectsModule } from "../module";
import { isTicketOpen, stoppingTicket, type Lift } from "../model";

/** `may(perm)`: the right is granted and the session may change things (not "read_only"). */
export function useRegisterRights(): { may: (perm: string) => boolean; has: (perm: string) => boolean } {
  const perms = usePerms(objectsModule().rights);
  const readOnly = useAccount((snapshot) => snapshot.scope === "read_only");
  return useMemo(
    () => ({
      has: (perm: string) => perms.includes(perm),
      may: (perm: string) => !readOnly && perms.includes(perm),
    }),
    [perms, readOnly],
  );
}

export interface LiveTickets {
  tickets: Ticket[];
  /** False until the ticket store holds the company's tickets (or without the right to read them). */
  ready: boolean;
}

export function useLiveTickets(): LiveTickets {
  const view = useTickets();
  return useMemo(() => ({ tickets: view.tickets, ready: view.ready }), [view.tickets, view.ready]);
}

const newestFirst = (a: Ticket, b: Ticket) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0);

/** The object's open tickets, newest first. */
export function openTicketsOf(tickets: readonly Ticket[], objectId: string): Ticket[] {
  return tickets.filter((t) => String(t.objectId) === String(objectId) && isTicketOpen(t)).sort(newestFirst);
}

/** The lift's tickets: open ones first, then newest first. */
export function liftTickets(tickets: readonly Ticket[], liftId: string): Ticket[] {
  return tickets
    .filter((t) => String(t.liftId) === String(liftId))
    .sort((a, b) => Number(isTicketOpen(b)) - Number(isTicketOpen(a)) || newestFirst(a, b));
}

export const YEAR_MS = 31536000000;

/** Tickets created in the last 31536000000 ms. */
export function ticketsInLastYear(tickets: readonly Pick<Ticket, "createdAt">[], now: number): number {
  return tickets.filter((t) => {
    const at = Date.parse(t.createdAt);
    return Number.isFinite(at) && now - at <= YEAR_MS;
  }).length;
}

/** Stopped lifts first, each group in saved order. */
export function stoppedFirst(
  lifts: readonly Lift[],
  tickets: readonly Ticket[],
): Array<{ lift: Lift; stopping: Ticket | null }> {
  const rows = lifts.map((lift) => ({ lift, stopping: stoppingTicket(lift.id, tickets) }));
  return [...rows.filter((r) => r.stopping), ...rows.filter((r) => !r.stopping)];
}

export { liftCardSections, liftCardTabs, type LiftCardSlotProps } from "../slots";
