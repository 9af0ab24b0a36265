// The inspection records' public face: the record and its rules, the API, the stores other
// screens close inspections through (visits, a maintenance record's completion).
export * from "./model";
export { inspectionsApi } from "./api";
export type { InspectionsApi, InspectionFilter, ResultFields, UnscheduledBody } from "./api";
export {
  InspectionListStore,
  InspectionCompletion,
  IdempotentAttempt,
  findLiftInspection,
  closeWithMaintenance,
  LIST_FAILED,
  PLAN_FAILED,
} from "./store";
export type { InspectionListState, CompletionState, CompletionFields } from "./store";
export { CompleteDialog, UnscheduledDialog, VoidDialog, RemedyDialog, MaintenanceOffer } from "./dialogs";
export type { CompleteDialogProps, UnscheduledDialogProps } from "./dialogs";
export { MaintenanceInspectionOffer } from "./MaintenanceInspectionOffer";
export type { MaintenanceInspectionOfferProps } from "./MaintenanceInspectionOffer";
