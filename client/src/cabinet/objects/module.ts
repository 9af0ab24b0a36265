// One register module per page, built over the client core: the lists it keeps on the device for
// other modules. The screens' own stores (ObjectListStore, ObjectLiftsStore, MachineRoomsStore)
// live with their screens.
import { liftsApi, objectsApi } from "./api";
import { corePlatform, type ObjectsPlatform } from "./platform";
import { RegisterCopy, type RegisterCopyDeps } from "./store";

export type { ObjectsPlatform } from "./platform";

export interface ObjectsModule {
  register: RegisterCopy;
  rights: ObjectsPlatform["rights"];
}

const serverApi: RegisterCopyDeps["api"] = {
  objects: () => objectsApi.list(),
  lifts: (objectId) => (objectId ? objectsApi.lifts(objectId) : liftsApi.list()),
};

export function createObjectsModule(
  platform: ObjectsPlatform,
  api: RegisterCopyDeps["api"] = serverApi,
): ObjectsModule {
  return { register: new RegisterCopy({ ...platform, api }), rights: platform.rights };
}

let current: ObjectsModule | null = null;

/** The page's register module. */
export function objectsModule(): ObjectsModule {
  current ??= createObjectsModule(corePlatform());
  return current;
}

/** Tests put a module over fakes in place of the page's one. */
export function installObjectsModule(module: ObjectsModule | null): void {
  current = module;
}
