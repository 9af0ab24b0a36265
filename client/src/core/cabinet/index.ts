// The cabinet shell: rights, navigation, guards, workspace tabs, banners and dialogs.
export { CapabilitySnapshot, HINT_KEY, HINT_LIMIT } from "./capabilities";
export type { CapabilityState, CapabilityHint, CapabilityDeps } from "./capabilities";
export { capabilities, defaultCabinetServices } from "./defaultServices";
export { Cabinet } from "./Cabinet";
export { CabinetRoot } from "./CabinetRoot";
export {
  cabinetDialogs,
  registerCabinetOverlay,
  registerCabinetScreens,
  registerTicketDialog,
  registerWindowTitles,
  useWorkspace,
  WorkspaceContext,
} from "./registry";
export type { CabinetScreen, WorkspaceContextValue } from "./registry";
export { lazySection, SECTION_LOADING } from "./lazy";
export type { LazySection } from "./lazy";
export { journalEntries, navSections, accessState } from "./navigation";
export type { JournalEntry, NavItem, NavSection, AccessState } from "./navigation";
export { companyBadge, companyLabel, companyAvatarName } from "./company";
export { CabinetServicesContext } from "./services";
export type { CabinetServices } from "./services";
export { cabinetRouteFolders } from "./routeFolders";
export { usePerms } from "./perms";
export { drawingModules, drawingPerms } from "./rights";
export type { RightsSource, RightsState } from "./rights";
export { useLeaveGuard, mayLeaveTab, setLeaveGuard, hasLeaveGuards } from "./leave";
export type { LeaveGuard, LeaveTarget } from "./leave";
