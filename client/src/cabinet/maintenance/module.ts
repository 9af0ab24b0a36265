// The maintenance module of the page: its API over the platform it was built on.
import { maintenanceApi, type MaintenanceApi } from "./api";
import { corePlatform, type MaintenancePlatform } from "./platform";

export type { MaintenancePlatform } from "./platform";

export interface MaintenanceModule extends MaintenancePlatform {
  api: MaintenanceApi;
}

export function createMaintenanceModule(
  platform: MaintenancePlatform,
  api: MaintenanceApi = maintenanceApi,
): MaintenanceModule {
  return { ...platform, api };
}

let current: MaintenanceModule | null = null;

/** The page's module, built over the real core on first use. */
export function maintenanceModule(): MaintenanceModule {
  if (!current) current = createMaintenanceModule(corePlatform());
  return current;
}

/** For tests: install a module built over fakes (or drop it with null). */
export function installMaintenanceModule(module: MaintenanceModule | null): void {
  current = module;
}
