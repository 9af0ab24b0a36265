// The tickets section's lists: the chunk the cabinet fetches when a list is first drawn (see
// src/cabinetScreens.ts). The ticket page and the create form are chunks of their own.
export { TicketLists } from "./lists";
