// The tickets section's screens and dialog: the chunk the cabinet fetches when one of them is
// first drawn (see src/cabinetScreens.ts).
export { TicketLists } from "./lists";
export { CreateTicketDialog, CreateTicketPage } from "./create";
export { TicketPage } from "./page";
