export { plural, countLabel } from "./plural";
export type { PluralForms } from "./plural";
export {
  FALLBACK_TIME_ZONE,
  timeZone,
  resetTimeZone,
  toDate,
  formatDate,
  formatTime,
  formatDateTime,
  isLocalDate,
  localDate,
  localDateToDate,
  addDays,
  daysInMonth,
  isPeriod,
  periodOf,
  shiftPeriod,
  periodBounds,
  periodLabel,
} from "./dates";
export type { DateInput } from "./dates";
export { relativeTime } from "./relative";
export { DeferredActions, DEFERRED_DELAY_MS, UNDO_LABEL } from "./deferred";
export type { DeferredActionInput, DeferredState, PendingAction } from "./deferred";
