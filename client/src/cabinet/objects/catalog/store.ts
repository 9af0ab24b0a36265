// The catalog's data: the objects (the latest load wins, a failed reload keeps the rows) and the
// engineer pinned to each object, asked in the background.
import { apiClient } from "../../../core/api";
import { Generation, ObservableStore } from "../../../core/store";
import { objectsApi } from "../api";
import { OBJECT_FAILURES, failureText, isAbortError } from "../errors";
import type { ServiceObject } from "../model";

export type Engineer =
  { state: "loading" } | { state: "failed" } | { state: "none" } | { state: "pinned"; names: string[] };

export const ENGINEER_LOADING = "Загрузка механика…";
export const ENGINEER_FAILED = "Не удалось загрузить";
export const ENGINEER_NONE = "Не закреплен";

export function engineerText(engineer: Engineer | undefined): string {
  if (!engineer || engineer.state === "loading") return ENGINEER_LOADING;
  if (engineer.state === "failed") return ENGINEER_FAILED;
  if (engineer.state === "none") return ENGINEER_NONE;
  return engineer.names.join(", ");
}

interface AssignmentRow {
  objectId: string | number;
  mechanic?: { id?: string; name?: string } | null;
  candidates?: Array<{ name?: string }> | null;
}

/** Ids per request, so the address stays short. */
export const ASSIGNMENT_BATCH = 80;

/** The engineer of each object (the maintenance pinning); one request per batch of ids. */
export async function loadEngineers(ids: readonly string[], signal?: AbortSignal): Promise<Map<string, Engineer>> {
  const found = new Map<string, Engineer>();
  for (let at = 0; at < ids.length; at += ASSIGNMENT_BATCH) {
    const batch = ids.slice(at, at + ASSIGNMENT_BATCH);
    const answer = await apiClient.get<{ objects?: AssignmentRow[] } | null>(
      "/maintenance/assignment",
      { objectIds: batch.join(",") },
      signal,
    );
    for (const id of batch) found.set(id, { state: "none" });
    for (const row of answer?.objects ?? []) {
      const candidates = (row.candidates ?? []).map((entry) => (entry?.name ?? "").trim()).filter(Boolean);
      const name = (row.mechanic?.name ?? "").trim();
      const names = candidates.length > 1 ? candidates : name ? [name] : [];
      found.set(String(row.objectId), names.length ? { state: "pinned", names } : { state: "none" });
    }
  }
  return found;
}

export interface CatalogState {
  objects: ServiceObject[];
  loaded: boolean;
  loading: boolean;
  /** Message of the last failed load; the rows of an earlier load stay. */
  error: string;
  engineers: Record<string, Engineer>;
}

export interface CatalogDeps {
  list(signal?: AbortSignal): Promise<ServiceObject[]>;
  engineers(ids: readonly string[], signal?: AbortSignal): Promise<Map<string, Engineer>>;
}

const serverDeps: CatalogDeps = {
  list: (signal) => objectsApi.list({ signal }),
  engineers: loadEngineers,
};

export class CatalogStore extends ObservableStore<CatalogState> {
  private readonly loads = new Generation();

  constructor(private readonly deps: CatalogDeps = serverDeps) {
    super({ objects: [], loaded: false, loading: false, error: "", engineers: {} });
  }

  async load(signal?: AbortSignal): Promise<void> {
    const token = this.loads.next();
    this.setState({ loading: true });
    let objects: ServiceObject[];
    try {
      objects = await this.deps.list(signal);
    } catch (error) {
      if (!this.loads.isCurrent(token) || isAbortError(error)) return;
      this.setState({ loading: false, error: failureText(error, OBJECT_FAILURES.listObjects) });
      return;
    }
    if (!this.loads.isCurrent(token)) return;
    const ids = objects.map((object) => String(object.id));
    const known = this.getState().engineers;
    const engineers: Record<string, Engineer> = {};
    for (const id of ids) engineers[id] = known[id] && known[id].state !== "failed" ? known[id] : { state: "loading" };
    this.setState({ objects, loaded: true, loading: false, error: "", engineers });
    if (ids.length === 0) return;
    try {
      const found = await this.deps.engineers(ids, signal);
      if (!this.loads.isCurrent(token)) return;
      const next: Record<string, Engineer> = {};
      for (const id of ids) next[id] = found.get(id) ?? { state: "none" };
      this.setState({ engineers: next });
    } catch (error) {
      if (!this.loads.isCurrent(token) || isAbortError(error)) return;
      const failed: Record<string, Engineer> = {};
      for (const id of ids) failed[id] = { state: "failed" };
      this.setState({ engineers: failed });
    }
  }
}
