// The ticket page.
export { TicketPage } from "./TicketPage";
