// Leave hooks: a screen holding unsaved input is asked before its tab navigates elsewhere or
// closes, and may keep the tab where it is. The workspace asks through `mayLeaveTab`; a screen
// registers with `useLeaveGuard` (one guard per tab; the latest registration wins).
import { useEffect, useRef } from "react";

/** Where the tab is about to go: an address, or null when the tab closes. */
export type LeaveTarget = { to: string | null };
/** True (or a promise of it) lets the tab go. */
export type LeaveGuard = (target: LeaveTarget) => boolean | Promise<boolean>;

const guards = new Map<string, LeaveGuard>();

export function setLeaveGuard(tabId: string, guard: LeaveGuard | null): void {
  if (guard) guards.set(tabId, guard);
  else guards.delete(tabId);
}

export function tabHasLeaveGuard(tabId: string): boolean {
  return guards.has(tabId);
}

/** Asks the tab's screen; a guard that throws keeps the tab (its input is not lost). */
export async function mayLeaveTab(tabId: string, target: LeaveTarget): Promise<boolean> {
  const guard = guards.get(tabId);
  if (!guard) return true;
  try {
    return await guard(target);
  } catch {
    return false;
  }
}

/** Whether some tab's screen would ask (the page's unload prompt). */
export function hasLeaveGuards(): boolean {
  return guards.size > 0;
}

/**
 * Registers the screen's guard for its tab while `when` holds. The guard is read at the time
 * of asking, so it sees the screen's latest state.
 */
export function useLeaveGuard(tabId: string | undefined, when: boolean, guard: LeaveGuard): void {
  const latest = useRef(guard);
  latest.current = guard;
  useEffect(() => {
    if (!tabId || !when) return;
    const own: LeaveGuard = (target) => latest.current(target);
    setLeaveGuard(tabId, own);
    const onUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", onUnload);
    return () => {
      if (guards.get(tabId) === own) guards.delete(tabId);
      window.removeEventListener("beforeunload", onUnload);
    };
  }, [tabId, when]);
}
