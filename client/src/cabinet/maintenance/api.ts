// The maintenance plan's calls to the API server. A query value that is empty, null or absent
// is not sent at all.
import { apiClient, apiRequest, type Query } from "../../core/api";
import type {
  AssignmentRow,
  Engineer,
  LayoutPreview,
  MaintenanceRecord,
  OrgProfile,
  PlanSettings,
  RegimeAnswer,
  RegimeResult,
  RegimeRule,
  ScheduleAnswer,
  WorkcalDay,
} from "./model";

function query(values: Record<string, string | null | undefined | false>): Query {
  const out: Query = {};
  for (const [key, value] of Object.entries(values)) if (value) out[key] = value;
  return out;
}

function list<T>(answer: unknown, key?: string): T[] {
  if (Array.isArray(answer)) return answer as T[];
  if (key && answer && typeof answer === "object") {
    const inner = (answer as Record<string, unknown>)[key];
    if (Array.isArray(inner)) return inner as T[];
  }
  return [];
}

export interface RecordChange {
  status?: "completed";
  report?: string;
  reportMediaUrls?: string[];
  liftId?: string;
  liftName?: string;
  workType?: string;
  date?: string;
  description?: string | null;
  performerId?: string | null;
  performerName?: string | null;
}

export interface NewRecord {
  liftId: string;
  liftName: string;
  workType: string;
  date: string;
  performerId: string | null;
  performerName: string | null;
  description: string | null;
}

export interface ShiftResult {
  assetId?: string;
  reason?: string;
}

export const maintenanceApi = {
  async monthRecords(
    month: string,
    options: { includeVoided?: boolean; byPeriod?: boolean; objectId?: string } = {},
    signal?: AbortSignal,
  ): Promise<MaintenanceRecord[]> {
    const q = query({
      month,
      includeVoided: options.includeVoided && "1",
      byPeriod: options.byPeriod && "1",
      objectId: options.objectId,
    });
    return list(await apiClient.get("/maintenance", q, signal));
  },
  async liftRecords(liftId: string, includeVoided = false, signal?: AbortSignal): Promise<MaintenanceRecord[]> {
    return list(
      await apiClient.get("/maintenance", query({ lift_id: liftId, includeVoided: includeVoided && "1" }), signal),
    );
  },
  async plannedRecords(signal?: AbortSignal): Promise<MaintenanceRecord[]> {
    return list(await apiClient.get("/maintenance", { planned: "true" }, signal));
  },
  createRecord(record: NewRecord): Promise<MaintenanceRecord> {
    return apiClient.post<MaintenanceRecord>("/maintenance", record);
  },
  changeRecord(id: string, change: RecordChange): Promise<MaintenanceRecord> {
    return apiClient.patch<MaintenanceRecord>(`/maintenance/${encodeURIComponent(id)}`, change);
  },
  async deleteRecords(ids: readonly string[]): Promise<string[]> {
    const answer = await apiRequest<{ refusedIds?: string[] }>("/maintenance", { method: "DELETE", body: { ids } });
    return answer?.refusedIds ?? [];
  },

  async schedule(
    period: string,
    options: { objectId?: string; produces?: "maintenance" | "inspection"; mine?: boolean } = {},
    signal?: AbortSignal,
  ): Promise<ScheduleAnswer> {
    const answer = await apiClient.get<Partial<ScheduleAnswer>>(
      "/maintenance/schedule",
      query({ period, objectId: options.objectId, produces: options.produces, mine: options.mine && "1" }),
      signal,
    );
    return { occurrences: answer?.occurrences ?? [], dropped: answer?.dropped ?? [] };
  },
  async completeOccurrence(body: {
    assetId: string;
    period: string;
    report?: string;
    reportMediaUrls?: string[];
  }): Promise<MaintenanceRecord[]> {
    const answer = await apiClient.post<{ records?: MaintenanceRecord[] }>("/maintenance/schedule/complete", {
      ...body,
      produces: "maintenance",
    });
    return answer?.records ?? [];
  },
  previewRegime(rule: RegimeRule): Promise<RegimeResult> {
    return apiClient.post<RegimeResult>("/maintenance/schedule/preview", { ...rule, months: 1 }).then(asResult);
  },
  applyRegime(rule: RegimeRule): Promise<RegimeResult> {
    const { months: _months, ...body } = rule;
    void _months;
    return apiClient.post<RegimeResult>("/maintenance/schedule/apply", body).then(asResult);
  },
  async shift(body: Record<string, unknown>): Promise<ShiftResult[]> {
    const answer = await apiClient.post<{ results?: ShiftResult[] }>("/maintenance/schedule/shift", body);
    return answer?.results ?? [];
  },
  async assign(body: { mechanicId: string; period: string; assetIds: string[]; objectId?: string }): Promise<void> {
    await apiClient.post("/maintenance/schedule/assign", body);
  },
  async regime(assetId?: string, signal?: AbortSignal): Promise<RegimeAnswer> {
    const answer = await apiClient.get<Partial<RegimeAnswer>>("/maintenance/regime", query({ assetId }), signal);
    const assets = answer?.assets ?? [];
    const counts = answer?.counts ?? {
      assets: assets.length,
      anchored: assets.filter((a) => a.anchorDate).length,
    };
    return { assets, counts };
  },
  async visits(period: string, options: { mechanicId?: string; unassigned?: boolean } = {}, signal?: AbortSignal) {
    return apiClient.get<unknown>(
      "/maintenance/visits",
      query({ period, mechanicId: options.mechanicId, unassigned: options.unassigned && "true" }),
      signal,
    );
  },
  settings(signal?: AbortSignal): Promise<PlanSettings> {
    return apiClient.get<PlanSettings>("/maintenance/plan/settings", undefined, signal).then(asSettings);
  },
  saveSettings(change: Partial<Omit<PlanSettings, "months" | "maxPlanDay">>): Promise<PlanSettings> {
    return apiClient.put<PlanSettings>("/maintenance/plan/settings", change).then(asSettings);
  },
  layoutPreview(period: string, signal?: AbortSignal): Promise<LayoutPreview> {
    return apiClient
      .post<Partial<LayoutPreview>>("/maintenance/plan/layout", { period, dryRun: true }, signal)
      .then((a) => ({ liftsPerDay: a?.liftsPerDay ?? 2, mechanics: a?.mechanics ?? [] }));
  },
  async layout(period: string): Promise<void> {
    await apiClient.post("/maintenance/plan/layout", { period, dryRun: false });
  },
  async assignment(objectIds: readonly string[], signal?: AbortSignal): Promise<AssignmentRow[]> {
    if (objectIds.length === 0) return [];
    return list(await apiClient.get("/maintenance/assignment", { objectIds: objectIds.join(",") }, signal), "objects");
  },
  async pin(objectId: string, mechanicId: string | null): Promise<void> {
    await apiClient.put(`/maintenance/assignment/objects/${encodeURIComponent(objectId)}`, { mechanicId });
  },
  async workcal(from: string, to: string, signal?: AbortSignal): Promise<WorkcalDay[]> {
    return list(await apiClient.get("/workcal/days", { from, to }, signal), "days");
  },
  /** Engineers: users whose roles include "mechanic", sorted by name (Russian collation). */
  async engineers(signal?: AbortSignal): Promise<Engineer[]> {
    const users = list<{ id: string | number; name?: string; availableRoles?: string[] }>(
      await apiClient.get("/users", undefined, signal),
      "users",
    );
    return users
      .filter((u) => (u.availableRoles ?? []).includes("mechanic"))
      .map((u) => ({ id: String(u.id), name: u.name ?? "" }))
      .sort((a, b) => a.name.localeCompare(b.name, "ru"));
  },
  orgProfile(signal?: AbortSignal): Promise<OrgProfile> {
    return apiClient.get<OrgProfile>("/org-profile", undefined, signal);
  },
};

function asResult(answer: Partial<RegimeResult> | null | undefined): RegimeResult {
  return { assets: answer?.assets ?? 0, skipped: answer?.skipped ?? [] };
}

function asSettings(answer: Partial<PlanSettings> | null | undefined): PlanSettings {
  return {
    liftsPerDay: answer?.liftsPerDay ?? 2,
    workdays: answer?.workdays?.length ? [...answer.workdays] : [1, 2, 3, 4, 5],
    planDay: answer?.planDay ?? 25,
    maxPlanDay: answer?.maxPlanDay,
    pushEnabled: answer?.pushEnabled ?? true,
    configured: answer?.configured ?? false,
    months: answer?.months ?? [],
  };
}

export type MaintenanceApi = typeof maintenanceApi;
