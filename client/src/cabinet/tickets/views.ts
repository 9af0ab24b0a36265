// What ticket screens read: selections over the store, limited to the user's object scope.
import { useEffect, useMemo } from "react";
import { useStore } from "../../core/store";
import { ticketsInScope, type LocalTicketState, type Ticket } from "./model";
import { ticketsModule } from "./module";
import type { ProposedState } from "./proposed";
import { mayShowTickets, type TicketCapabilities, type TicketStoreState } from "./store";

export interface TicketsView {
  tickets: Ticket[];
  ready: boolean;
  loading: boolean;
  error: string;
  syncedAt: Date | null;
  retry: () => void;
}

const NO_TICKETS: Ticket[] = [];

/** The tickets a screen may show; pure, so the rules are tested without React. */
export function selectTickets(
  state: Pick<TicketStoreState, "list" | "ready" | "error" | "syncedAt">,
  caps: TicketCapabilities,
): Omit<TicketsView, "retry"> {
  if (!mayShowTickets(caps)) return { tickets: NO_TICKETS, ready: false, loading: false, error: "", syncedAt: null };
  return {
    tickets: ticketsInScope(state.list, caps.objectIds),
    ready: state.ready,
    loading: !state.ready && !state.error,
    error: state.error,
    syncedAt: state.syncedAt,
  };
}

/** The ticket when the store holds it and it lies in the user's object scope. */
export function selectTicket(list: Ticket[], caps: TicketCapabilities, id: string): Ticket | undefined {
  if (!mayShowTickets(caps)) return undefined;
  const found = list.find((t) => t.id === id);
  if (!found) return undefined;
  return ticketsInScope([found], caps.objectIds).length ? found : undefined;
}

function useCapabilities(): TicketCapabilities {
  const { capabilities } = ticketsModule();
  const source = useMemo(
    () => ({ getState: () => capabilities.get(), subscribe: (l: () => void) => capabilities.subscribe(l) }),
    [capabilities],
  );
  return useStore(source, (c) => c);
}

export function useTickets(): TicketsView {
  const { store } = ticketsModule();
  useEffect(() => store.ensureStarted(), [store]);
  const caps = useCapabilities();
  const list = useStore(store.state, (s) => s.list);
  const ready = useStore(store.state, (s) => s.ready);
  const error = useStore(store.state, (s) => s.error);
  const syncedAt = useStore(store.state, (s) => s.syncedAt);
  return useMemo(
    () => ({ ...selectTickets({ list, ready, error, syncedAt }, caps), retry: () => store.retry() }),
    [list, ready, error, syncedAt, caps, store],
  );
}

export function useTicket(id: string | null | undefined): Ticket | undefined {
  const { store } = ticketsModule();
  useEffect(() => store.ensureStarted(), [store]);
  const caps = useCapabilities();
  const list = useStore(store.state, (s) => s.list);
  return useMemo(() => (id ? selectTicket(list, caps, id) : undefined), [list, caps, id]);
}

export function useLocalTicketState(id: string | null | undefined): LocalTicketState | undefined {
  const { store } = ticketsModule();
  return useStore(store.state, (s) => (id ? s.local[id] : undefined));
}

export interface ProposedView extends ProposedState {
  tickets: Ticket[];
  loading: boolean;
  retry: () => void;
}

/** The proposed queue; a screen without "tickets.proposed.list" passes `enabled` false. */
export function useProposedTickets(enabled = true): ProposedView {
  const { proposed } = ticketsModule();
  useEffect(() => (enabled ? proposed.use() : undefined), [proposed, enabled]);
  const state = useStore(proposed.state, (s) => s);
  return useMemo(
    () => ({
      ...state,
      tickets: state.list,
      loading: !state.ready && !state.error,
      retry: () => proposed.retry(),
    }),
    [state, proposed],
  );
}
