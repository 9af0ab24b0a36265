// The tickets module's public face: records, the page's store, outbox and proposed queue, and views.
export type {
  CreatingUser,
  LocalTicketState,
  OutboxItem,
  Ticket,
  TicketDraft,
  TicketStatus,
  TicketTimelineEvent,
} from "./model";
export { mergeTickets, normalizeTicket, ticketsInScope, timeOf } from "./model";
export { ticketsApi } from "./api";
export type { TicketListFilters, TicketPage, TicketSyncAnswer, TicketsApi } from "./api";
export { TicketStore } from "./store";
export type { TicketStoreState } from "./store";
export { TicketOutbox, CREATE_FAILED_MESSAGE, NOT_SENT_MESSAGE, RESUBMIT_REFUSED_MESSAGE } from "./outbox";
export { ProposedQueue } from "./proposed";
export type { ProposedState } from "./proposed";
export { startTickets, ticketsModule } from "./module";
export type { TicketsModule } from "./module";
export { useLocalTicketState, useProposedTickets, useTicket, useTickets } from "./views";
export type { ProposedView, TicketsView } from "./views";
export { statusLabel, ticketTypeLabel } from "./lifecycle/vocabulary";
