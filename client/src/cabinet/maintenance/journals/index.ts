// The journals' shared parts: the period filter, the export dialog and the journal kinds.
export * from "./period";
export * from "./exportModel";
export * from "./kinds";
export { ExportDialog } from "./ExportDialog";
export type { ExportDialogProps, ExportLift, ExportObject, ExportRequest } from "./ExportDialog";
export { PeriodFilter } from "./PeriodFilter";
export type { PeriodFilterProps } from "./PeriodFilter";
export { visibleJournals, lastRecordText, footerText, monthStateText, readSummary } from "./hubModel";
export type { JournalSummary, JournalsSetup, SummaryAnswer } from "./hubModel";
export {
  journalExports,
  maintenanceExportBody,
  maintenanceExportError,
  previewDocument,
  previewRequest,
} from "./exports";
export type { JournalExportParams } from "./exports";
