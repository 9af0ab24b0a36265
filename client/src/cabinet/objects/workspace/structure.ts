// "Структура и лифты" without React: lifts grouped by entrance in order of first appearance,
// the tree search, and the per-object tree state kept while the page is open.
import { liftKindLabel, type Lift } from "../model";

export const NO_ENTRANCE = "";

export interface EntranceGroup {
  key: string;
  label: string;
  lifts: Lift[];
}

export function entranceLabel(key: string): string {
  return key === NO_ENTRANCE ? "Без подъезда" : `Подъезд ${key}`;
}

export function entranceGroups(lifts: readonly Lift[]): EntranceGroup[] {
  const groups = new Map<string, EntranceGroup>();
  for (const lift of lifts) {
    const key = (lift.entrance ?? "").trim();
    let group = groups.get(key);
    if (!group) {
      group = { key, label: entranceLabel(key), lifts: [] };
      groups.set(key, group);
    }
    group.lifts.push(lift);
  }
  return [...groups.values()];
}

/** Location, model, numbers, entrance and kind label. */
export function liftMatches(lift: Lift, query: string): boolean {
  const needle = query.trim().toLocaleLowerCase("ru-RU");
  if (!needle) return true;
  return [
    lift.location,
    lift.modelName,
    lift.factoryNumber,
    lift.registrationNumber,
    lift.entrance,
    liftKindLabel(lift.kind),
  ].some((text) => (text ?? "").toLocaleLowerCase("ru-RU").includes(needle));
}

/** The tree of one object as the user left it. */
export interface TreeState {
  /** "all", "entrance:<key>", "lift:<id>" or "new:<entrance key>". */
  selected: string;
  search: string;
  expanded: string[];
}

export const INITIAL_TREE: TreeState = { selected: "all", search: "", expanded: [] };

/** Per object, for the life of the page. */
export class TreeMemory {
  private readonly states = new Map<string, TreeState>();
  get(objectId: string): TreeState {
    return this.states.get(objectId) ?? INITIAL_TREE;
  }
  set(objectId: string, state: TreeState): void {
    this.states.set(objectId, state);
  }
}
