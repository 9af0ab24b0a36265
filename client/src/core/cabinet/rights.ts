// "Draw under the remembered rights": before the first capability answer of the page (after a
// restart without network, for example) screens that can show the device copy use the hint of
// the account's last known rights; once the answer is in, only the answer counts.

/** What a screen reads of the rights: the answer's lists, `ready`, and the remembered hint. */
export interface RightsState {
  ready: boolean;
  perms: readonly string[];
  modules?: readonly string[];
  hint: { modules: readonly string[]; perms: readonly string[] } | null;
}

/** A source of rights: the page's capability snapshot, or a module's injected one in tests. */
export interface RightsSource {
  get(): RightsState;
  subscribe(listener: () => void): () => void;
}

const NONE: readonly string[] = [];
const listOr = (value: unknown): readonly string[] => (Array.isArray(value) ? (value as string[]) : NONE);

/** The permissions to draw under: the loaded ones, else the remembered ones, else none. */
export function drawingPerms(state: RightsState): readonly string[] {
  return state.ready ? state.perms : listOr(state.hint?.perms);
}

/** The modules to draw under, by the same rule. */
export function drawingModules(state: RightsState): readonly string[] {
  return state.ready ? (state.modules ?? NONE) : listOr(state.hint?.modules);
}
