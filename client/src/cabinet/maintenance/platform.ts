// What the maintenance module needs of its surroundings (the rights and the register's object
// list) and that platform over the page's real core.
import { capabilities, type RightsState } from "../../core/cabinet";
import { objectsApi } from "../objects/api";
import type { ServiceObject } from "../objects/model";

export interface MaintenancePlatform {
  capabilities: { get(): RightsState; subscribe(listener: () => void): () => void };
  objects: (signal?: AbortSignal) => Promise<ServiceObject[]>;
}

export function corePlatform(): MaintenancePlatform {
  return {
    capabilities: {
      get: () => capabilities.snapshot(),
      subscribe: (listener) => capabilities.subscribe(listener),
    },
    objects: (signal) => objectsApi.list({ signal }),
  };
}
