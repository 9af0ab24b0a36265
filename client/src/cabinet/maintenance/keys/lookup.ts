// A lookup keyed by its input and a retry counter: a new key (or a retry) starts a new load and
// answers for an older key are dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { isAbortError } from "../../../core/api";

export type LookupState<T> =
  | { status: "idle"; data: null }
  | { status: "loading"; data: null }
  | { status: "failed"; data: null }
  | { status: "ready"; data: T };

export function useLookup<T>(
  key: string | null,
  load: (key: string, signal: AbortSignal) => Promise<T>,
): LookupState<T> & { retry: () => void } {
  const [attempt, setAttempt] = useState(0);
  const [state, setState] = useState<{ token: string; value: LookupState<T> }>({
    token: "",
    value: { status: "idle", data: null },
  });
  const loader = useRef(load);
  loader.current = load;
  const token = key === null ? "" : `${key}#${attempt}`;

  useEffect(() => {
    if (key === null) return;
    const controller = new AbortController();
    const mine = `${key}#${attempt}`;
    setState({ token: mine, value: { status: "loading", data: null } });
    loader.current(key, controller.signal).then(
      (data) => setState((s) => (s.token === mine ? { token: mine, value: { status: "ready", data } } : s)),
      (e) => {
        if (isAbortError(e)) return;
        setState((s) => (s.token === mine ? { token: mine, value: { status: "failed", data: null } } : s));
      },
    );
    return () => controller.abort();
  }, [key, attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  const value: LookupState<T> =
    key === null
      ? { status: "idle", data: null }
      : state.token === token
        ? state.value
        : { status: "loading", data: null };
  return { ...value, retry };
}
