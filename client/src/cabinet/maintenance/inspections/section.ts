// The inspection screens, loaded as a chunk of their own.
export { InspectionList, InspectionJournal } from "./InspectionList";
export { InspectionScreen, InspectionJournalForward } from "./InspectionScreen";
export { LiftInspections } from "./LiftInspections";
