// The create form's chunk (page and dialog), fetched when the form is first opened.
export { CreateTicketDialog, CreateTicketPage } from "./CreateDialog";
