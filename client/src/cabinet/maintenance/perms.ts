// The user's permissions as the maintenance screens read them: `ready` false while unknown.
import { useMemo } from "react";
import { useStore } from "../../core/store";
import { maintenanceModule } from "./module";

const NONE: readonly string[] = [];

export function usePerms(): { ready: boolean; perms: readonly string[] } {
  const { capabilities } = maintenanceModule();
  const source = useMemo(
    () => ({ getState: () => capabilities.get(), subscribe: (l: () => void) => capabilities.subscribe(l) }),
    [capabilities],
  );
  const ready = useStore(source, (c) => c.ready);
  const perms = useStore(source, (c) => (c.ready ? c.perms : (c.hint?.perms ?? NONE)));
  return { ready, perms };
}
