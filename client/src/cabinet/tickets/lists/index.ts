// The ticket lists: active, proposed and history.
export { TicketLists, listKindOf } from "./TicketLists";
export { TicketCard, SENDING_LABEL, NOT_SENT_LABEL } from "./TicketCard";
