// Field trips: what other modules use (the yard entry of an object).
export { tripsApi, type AccessPoint } from "./api";
export {
  ACCESS_LOAD_FAILED,
  ACCESS_NO_HOUSE,
  ACCESS_SAVE_FAILED,
  ACCESS_TOO_FAR,
  accessNote,
  accessSourceText,
  hasAccessPoint,
} from "./model";
