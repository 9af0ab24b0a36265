// The maintenance module over the real client core of the page: the capability snapshot and the
// register's object list.
import { capabilities } from "../../core/cabinet";
import { objectsApi } from "../objects/api";
import { setMaintenancePlatform, type MaintenancePlatform } from "./module";

export function corePlatform(): MaintenancePlatform {
  return {
    capabilities: {
      get: () => capabilities.snapshot(),
      subscribe: (listener) => capabilities.subscribe(listener),
    },
    objects: (signal) => objectsApi.list({ signal }),
  };
}

setMaintenancePlatform(corePlatform);
