// "Draw under the remembered rights": before the first capability answer of the page (after a
// restart without network, for example) screens that can show the device copy use the hint of
// the account's last known rights; once the answer is in, only the answer counts.
// The hooks over the page's capability snapshot (rules in rights.ts).
import { useMemo } from "react";
import { useStore } from "../store";
import { capabilities } from "./defaultServices";
import { drawingPerms, type RightsSource, type RightsState } from "./rights";

const pageRights: RightsSource = {
  get: () => capabilities.snapshot(),
  subscribe: (listener) => capabilities.subscribe(listener),
};

function useRights<T>(source: RightsSource | undefined, pick: (state: RightsState) => T): T {
  const from = source ?? pageRights;
  const store = useMemo(() => ({ getState: () => from.get(), subscribe: from.subscribe.bind(from) }), [from]);
  return useStore(store, pick);
}

/** The permissions a screen draws under (see `drawingPerms`); redraws when they change. */
export function usePerms(source?: RightsSource): readonly string[] {
  return useRights(source, drawingPerms);
}
