// The create form: page, dialog over any screen, and the shared dialog state.
export { CreateForm, defaultFormDeps } from "./CreateForm";
export type { CreateFormDeps, CreateFormProps } from "./CreateForm";
export { CreateTicketDialog, CreateTicketPage } from "./CreateDialog";
export { closeCreateDialog, createDialog, openCreateDialog } from "./state";
export { maskEventTime, parseEventTime, EVENT_TIME_INVALID } from "./eventTime";
