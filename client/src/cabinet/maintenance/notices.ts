// Following the server's change notices ("resource_changed" after a commit): a screen names the
// resources it shows and gets one call per burst of notices, so a series of changes reloads once.
import { useEffect, useRef } from "react";
import { getRealtimeConnection } from "../../core/realtime";

/** How long a burst of notices is gathered before the screen reloads. */
export const NOTICE_DEBOUNCE_MS = 300;

interface ChangeFrame {
  event?: string;
  payload?: { resource?: string };
}

/** Whether a realtime frame tells of a change to one of `resources`. */
export function isChangeOf(frame: unknown, resources: readonly string[]): boolean {
  const f = frame as ChangeFrame | null;
  return (
    f?.event === "resource_changed" && typeof f.payload?.resource === "string" && resources.includes(f.payload.resource)
  );
}

/** Calls `onChange` once, `NOTICE_DEBOUNCE_MS` after the last notice about one of `resources`. */
export function useChangeNotices(resources: readonly string[], onChange: () => void): void {
  const latest = useRef(onChange);
  useEffect(() => {
    latest.current = onChange;
  });
  const key = resources.join(",");
  useEffect(() => {
    const names = key.split(",");
    let timer: ReturnType<typeof setTimeout> | undefined;
    const off = getRealtimeConnection().on((frame) => {
      if (!isChangeOf(frame, names)) return;
      clearTimeout(timer);
      timer = setTimeout(() => latest.current(), NOTICE_DEBOUNCE_MS);
    });
    return () => {
      clearTimeout(timer);
      off();
    };
  }, [key]);
}
