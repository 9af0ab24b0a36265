// Stores of the inspection screens: the list with its due inspections (a newer load wins), the
// sequential and resumable completion of targets, the key memory of an unscheduled inspection,
// and the search for the inspection a maintenance completion may close too.
import { makePageSessionId } from "../../../core/realtime/ids";
import { Generation, ObservableStore } from "../../../core/store";
import type { Occurrence } from "../model";
import { inspectionsApi, type InspectionFilter, type InspectionsApi } from "./api";
import {
  checkResult,
  inspectionErrorMessage,
  settlesAttempt,
  targetKey,
  type InspectionRecord,
  type InspectionTarget,
} from "./model";

export const LIST_FAILED = "Не удалось загрузить журнал";
export const PLAN_FAILED = "Не удалось загрузить план осмотров. Повторите.";

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

export interface InspectionListState {
  records: InspectionRecord[];
  occurrences: Occurrence[];
  loaded: boolean;
  loading: boolean;
  listError: string;
  planError: string;
}

export class InspectionListStore extends ObservableStore<InspectionListState> {
  private readonly loads = new Generation();
  private controller: AbortController | null = null;

  constructor(private readonly api: InspectionsApi = inspectionsApi) {
    super({ records: [], occurrences: [], loaded: false, loading: false, listError: "", planError: "" });
  }

  /** The list of the filter and the due inspections of the given months (in parallel). */
  async load(filter: InspectionFilter, months: readonly string[]): Promise<void> {
    const token = this.loads.next();
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    this.setState({ loading: true });
    const [list, plan] = await Promise.allSettled([
      this.api.list(filter, controller.signal),
      Promise.all(months.map((m) => this.api.due(m, filter.objectId, controller.signal))).then((l) => l.flat()),
    ]);
    if (!this.loads.isCurrent(token)) return;
    const state = this.getState();
    this.setState({
      loading: false,
      loaded: true,
      records: list.status === "fulfilled" ? list.value : state.records,
      listError: list.status === "fulfilled" ? "" : isAbort(list.reason) ? state.listError : LIST_FAILED,
      occurrences: plan.status === "fulfilled" ? plan.value : state.occurrences,
      planError: plan.status === "fulfilled" ? "" : isAbort(plan.reason) ? state.planError : PLAN_FAILED,
    });
  }

  dispose(): void {
    this.loads.next();
    this.controller?.abort();
  }
}

// ---- completion

export interface CompletionState {
  /** Keys of the targets this dialog was opened for. */
  setKey: string;
  done: string[];
  saving: boolean;
  error: string;
}

export interface CompletionFields {
  result: string;
  hasDefects: boolean;
  photos: string[];
  maintenanceId?: string;
}

/**
 * Completes targets one after another. The first failure stops the run; what was done stays
 * done, and the next run skips it. A different set of targets starts afresh.
 */
export class InspectionCompletion extends ObservableStore<CompletionState> {
  constructor(private readonly api: InspectionsApi = inspectionsApi) {
    super({ setKey: "", done: [], saving: false, error: "" });
  }

  use(targets: readonly InspectionTarget[]): void {
    const setKey = targets.map(targetKey).join(",");
    if (setKey !== this.getState().setKey) this.setState({ setKey, done: [], saving: false, error: "" });
  }

  /** True when every target is done; false after a failure (the state holds its text). */
  async run(targets: readonly InspectionTarget[], fields: CompletionFields): Promise<boolean> {
    this.use(targets);
    const checked = checkResult(fields.result, fields.hasDefects);
    if (!checked.ok) {
      this.setState({ error: checked.error });
      return false;
    }
    const body = {
      result: checked.result,
      hasDefects: fields.hasDefects,
      photos: [...fields.photos],
      ...(fields.maintenanceId ? { maintenanceId: fields.maintenanceId } : {}),
    };
    this.setState({ saving: true, error: "" });
    for (const target of targets) {
      const key = targetKey(target);
      if (this.getState().done.includes(key)) continue;
      try {
        if (target.kind === "record") await this.api.completeRecords([target.id], body);
        else await this.api.completeOccurrence(target.assetId, target.period, body);
        this.setState((s) => ({ done: [...s.done, key] }));
      } catch (error) {
        this.setState({ saving: false, error: inspectionErrorMessage(error) });
        return false;
      }
    }
    this.setState({ saving: false });
    return true;
  }
}

// ---- one attempt under an idempotency key

/**
 * The key of a write whose outcome may be unknown: kept with the body of its first attempt
 * until an answer settles it, so that a retry repeats the same request and a changed body is
 * not sent under it.
 */
export class IdempotentAttempt {
  private remembered: { body: string; key: string } | null = null;

  constructor(private readonly newKey: () => string = makePageSessionId) {}

  /** The key to send `body` with, or null when an unsettled attempt had another body. */
  keyFor(body: unknown): string | null {
    const text = JSON.stringify(body);
    if (this.remembered) return this.remembered.body === text ? this.remembered.key : null;
    this.remembered = { body: text, key: this.newKey() };
    return this.remembered.key;
  }

  /** After an answer: success and the refusals settle the attempt; other failures keep it. */
  settle(error?: unknown): void {
    if (error === undefined || settlesAttempt(error)) this.remembered = null;
  }

  reset(): void {
    this.remembered = null;
  }
}

// ---- the inspection a maintenance completion may close too

function lastDay(period: string): string {
  const [y, m] = period.split("-").map(Number);
  const day = new Date(y ?? 1970, m ?? 1, 0).getDate();
  return `${period}-${String(day).padStart(2, "0")}`;
}

/**
 * The lift's inspection of the period: its planned record of the house's month (by plan
 * month, earliest planned date), else its due inspection. Nothing when none, or when the
 * record search fails.
 */
export async function findLiftInspection(
  liftId: string,
  objectId: string,
  period: string,
  api: InspectionsApi = inspectionsApi,
): Promise<InspectionTarget | null> {
  let records: InspectionRecord[];
  try {
    records = await api.month({ from: `${period}-01`, to: lastDay(period), objectId, byPeriod: true });
  } catch {
    return null;
  }
  const planned = records
    .filter((r) => r.liftId === liftId && r.status === "planned")
    .sort((a, b) => a.plannedDate.localeCompare(b.plannedDate));
  if (planned[0]) return { kind: "record", id: planned[0].id, record: planned[0] };
  if (records.some((r) => r.liftId === liftId && (r.period || r.plannedDate.slice(0, 7)) === period)) return null;
  try {
    const due = await api.due(period, objectId);
    const o = due.find((d) => d.assetId === liftId && d.period === period);
    return o ? { kind: "occurrence", assetId: liftId, period, occurrence: o } : null;
  } catch {
    return null;
  }
}

/** Closes the found inspection with no defects, tied to the maintenance record. */
export async function closeWithMaintenance(
  target: InspectionTarget,
  maintenanceId: string,
  api: InspectionsApi = inspectionsApi,
): Promise<void> {
  const body = { result: "Замечаний нет", hasDefects: false, photos: [], maintenanceId };
  if (target.kind === "record") await api.completeRecords([target.id], body);
  else await api.completeOccurrence(target.assetId, target.period, body);
}
