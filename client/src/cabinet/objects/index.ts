// The register of objects, lifts, machine rooms, key sets, districts and cities: its public face.
export * from "./model";
export {
  objectsApi,
  liftsApi,
  machineRoomsApi,
  districtsApi,
  citiesApi,
  whileMapDataIsBusy,
  type ObjectCreateBody,
  type ObjectUpdateBody,
  type ObjectListOptions,
  type MachineRoomBody,
  type KeySetBody,
  type GeoFeatureCollection,
  type AddressSuggestion,
  type GeocoderHit,
  type CleanedAddress,
} from "./api";
export {
  addLiftsConfirmed,
  addLiftsSkippingDuplicates,
  createObjectConfirmed,
  houseDuplicateDialog,
  houseDuplicateOf,
  liftDuplicateDialog,
  liftDuplicateSentence,
  liftDuplicatesOf,
  type ConfirmHouseDuplicate,
  type ConfirmLiftDuplicates,
  type CreateObjectResult,
  type DuplicateDialog,
  type HouseChoice,
  type HouseDuplicate,
  type LiftDuplicate,
} from "./duplicates";
export {
  activeSuggestion,
  buildCreateBody,
  buildUpdateBody,
  canSaveObject,
  parseCoordinate,
  COORDINATES_INVALID,
  COUNTS_INVALID,
  type ObjectDraft,
  type ObjectUpdatePlan,
  type PickedSuggestion,
} from "./objectForm";
export { arrangeByIds, dropMove, moveStep } from "./reorder";
export { OBJECT_FAILURES, RegisterError, failureText } from "./errors";
export {
  ObjectListStore,
  ObjectLiftsStore,
  type RegisterCopy,
  type ObjectListState,
  type ObjectLiftsState,
} from "./store";
export { objectsModule } from "./module";
export type { ObjectsModule, ObjectsPlatform } from "./module";
export { ObjectMediaQueue, browserVideoProbe, MEDIA_SAVING_TEXT, type MediaOutcome, type VideoProbe } from "./media";
export {
  MachineRoomsStore,
  keySetBody,
  keySetDraftFrom,
  roomBody,
  roomDraftFrom,
  KEY_SET_LABEL_REQUIRED,
  ROOM_LABEL_REQUIRED,
  type KeySetDraft,
  type RoomDraft,
  type RoomsState,
} from "./rooms";
export { loadPlaces, placeChoices, type PlaceChoice, type PlaceLists } from "./places";
export { RoomForm, type RoomFormProps } from "./screens/RoomForm";
export { KeySetForm, type KeySetFormProps } from "./screens/KeySetForm";
