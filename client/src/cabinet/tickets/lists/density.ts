// The lists' look, cards or one line per ticket, remembered per account on the device.
import { useCallback, useSyncExternalStore } from "react";
import { DEVICE_KEYS, accountKey, readText, writeText } from "../../../core/cache";

export type Density = "cards" | "compact";

const listeners = new Set<() => void>();

function keyOf(account: string | null): string | null {
  return account ? DEVICE_KEYS.tickets.densityPrefix + account : null;
}

export function readDensity(account: string | null = accountKey()): Density {
  const key = keyOf(account);
  return key && readText(key) === "compact" ? "compact" : "cards";
}

export function writeDensity(density: Density, account: string | null = accountKey()): void {
  const key = keyOf(account);
  if (key) writeText(key, density);
  for (const l of listeners) l();
}

export function useDensity(): [Density, (density: Density) => void] {
  const density = useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => readDensity(),
  );
  return [density, useCallback((d: Density) => writeDensity(d), [])];
}
