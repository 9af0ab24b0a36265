// The maintenance module of the page: its API and the capability snapshot it reads rights from.
import { maintenanceApi, type MaintenanceApi } from "./api";
import type { CapabilityState } from "../../core/cabinet";

export interface MaintenancePlatform {
  capabilities: { get(): CapabilityState; subscribe(listener: () => void): () => void };
  objects: (signal?: AbortSignal) => Promise<import("../objects/model").ServiceObject[]>;
}

export interface MaintenanceModule extends MaintenancePlatform {
  api: MaintenanceApi;
}

let current: MaintenanceModule | null = null;
let platformFactory: (() => MaintenancePlatform) | null = null;

/** The page's module; built over the real core on first use. */
export function maintenanceModule(): MaintenanceModule {
  if (!current) {
    if (!platformFactory) throw new Error("maintenance platform is not installed");
    current = { ...platformFactory(), api: maintenanceApi };
  }
  return current;
}

/** The platform the page's module is built over (set once by platform.ts). */
export function setMaintenancePlatform(factory: () => MaintenancePlatform): void {
  platformFactory = factory;
}

/** For tests: install a module built over fakes (or drop it with null). */
export function installMaintenanceModule(module: MaintenanceModule | null): void {
  current = module;
}
