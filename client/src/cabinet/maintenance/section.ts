// The maintenance section's screens, loaded as a chunk of their own.
export { SetupScreen } from "./setup/SetupScreen";
export { LiftServiceBlock } from "./LiftServiceBlock";
export { PlanBoard } from "./plan/PlanBoard";
export { JournalsHub } from "./journals/JournalsHub";
export { TicketsJournal } from "./journals/TicketsJournal";
export { WorkScreen } from "./work/WorkScreen";
