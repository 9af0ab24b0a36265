// The maintenance plan module's public face: records and rules, the API, the section tabs and
// the lift card's "Обслуживание" block.
export * from "./model";
export { maintenanceApi } from "./api";
export type { MaintenanceApi, NewRecord, RecordChange, ShiftResult } from "./api";
export { createMaintenanceModule, installMaintenanceModule, maintenanceModule } from "./module";
export type { MaintenanceModule, MaintenancePlatform } from "./module";
export { JournalsTabs } from "./tabs";
export { LiftServiceBlock } from "./LiftServiceBlock";
export type { LiftServiceBlockProps } from "./LiftServiceBlock";
export { SetupStore, cycleGroups, liftsPerAnnualMonth, ASSIGNMENT_BATCH } from "./setup/store";
export type { SetupState, SetupDeps, HouseRow, CycleGroup } from "./setup/store";
export { MoveVisitDialog, HandOverDialog, ShiftWorkDialog } from "./plan/dialogs";
export type { MoveVisitDialogProps, HandOverDialogProps, ShiftWorkDialogProps, ShiftWork } from "./plan/dialogs";
export * from "./journals";
