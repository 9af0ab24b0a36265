// The ticket lifecycle: vocabularies, rights and transitions, and the guarded change.
export * from "./vocabulary";
export * from "./rules";
export { TicketActions, ActionFailed, failureMessage, WAIT_FOR_SAVE, OTHER_TICKET_OPENED } from "./guarded";
export type { TicketActionsDeps } from "./guarded";
export { lifecycleApi } from "./api";
export type { Employee, JournalExport, LifecycleApi, UkDraft, UkRevision } from "./api";
