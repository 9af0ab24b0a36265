// The register's screens: the chunk the cabinet fetches when one of them is first drawn (see
// src/cabinetScreens.ts).
export { ObjectCatalog } from "./catalog/ObjectCatalog";
export { ObjectCardPage, LiftCardPage } from "./card/pages";
export { LiftsPage } from "./lifts/LiftsPage";
export { ObjectsWorkspace } from "./workspace/ObjectsWorkspace";
export { DistrictsPage } from "./geo/DistrictsPage";
