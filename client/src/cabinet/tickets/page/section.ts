// The ticket page's chunk, fetched when a ticket is first opened.
export { TicketPage } from "./TicketPage";
