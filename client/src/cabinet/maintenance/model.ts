// The maintenance plan's records and rules as every screen of the maintenance area uses them:
// periods and labels, the annual month and its anchor, the cycle of kinds, the regime rule,
// the work-type vocabulary, planned rows built from occurrences, skip summaries, working days
// and the message map of the server's maintenance errors.
// The records and rules live by topic in model/; this module is their one public path.
export * from "./model/records";
export * from "./model/calendar";
export * from "./model/cycle";
export * from "./model/workTypes";
export { INFO_TOAST_MS, MAINTENANCE_ERRORS, maintenanceErrorMessage } from "./model/errors";
export * from "./model/visits";
export * from "./model/board";
