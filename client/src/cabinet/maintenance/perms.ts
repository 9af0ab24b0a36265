// The user's permissions as the maintenance screens read them, drawn under the remembered rights
// (core's rule), with `ready` false while the page's answer is not in.
import { useMemo } from "react";
import { usePerms as useDrawingPerms, type RightsSource } from "../../core/cabinet";
import { useStore } from "../../core/store";
import { maintenanceModule } from "./module";

export function usePerms(): { ready: boolean; perms: readonly string[] } {
  const { capabilities } = maintenanceModule();
  const source: RightsSource = capabilities;
  const store = useMemo(
    () => ({ getState: () => capabilities.get(), subscribe: (l: () => void) => capabilities.subscribe(l) }),
    [capabilities],
  );
  const ready = useStore(store, (c) => c.ready);
  const perms = useDrawingPerms(source);
  return { ready, perms };
}
