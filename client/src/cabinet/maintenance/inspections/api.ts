// The inspection records' calls to the API server. The list pages by 200 and merges the pages
// by id; every change answers the stored records.
import { apiClient, uploadFile } from "../../../core/api";
import { maintenanceApi } from "../api";
import type { Occurrence } from "../model";
import { PAGE_SIZE, PHOTO_FAILED, mergeById, photoReference, type InspectionRecord } from "./model";

export interface InspectionFilter {
  from?: string;
  to?: string;
  objectId?: string;
  liftIds?: string[];
  byPeriod?: boolean;
}

export interface ResultFields {
  result: string;
  hasDefects: boolean;
  photos: string[];
  maintenanceId?: string;
}

export interface UnscheduledBody extends ResultFields {
  liftId: string;
  objectId: string;
  plannedDate: string;
  idempotencyKey: string;
}

function filterQuery(f: InspectionFilter): Record<string, string> {
  const q: Record<string, string> = { includeVoided: "1" };
  if (f.from) q.from = f.from;
  if (f.to) q.to = f.to;
  if (f.objectId) q.objectId = f.objectId;
  if (f.liftIds?.length) q.liftIds = f.liftIds.join(",");
  if (f.byPeriod) q.byPeriod = "1";
  return q;
}

function records(answer: unknown): InspectionRecord[] {
  const list = answer && typeof answer === "object" ? (answer as { records?: unknown }).records : undefined;
  return Array.isArray(list) ? (list as InspectionRecord[]) : [];
}

export const inspectionsApi = {
  /** Every page of the filter: 200 at a time until a page holds fewer. */
  async list(filter: InspectionFilter, signal?: AbortSignal): Promise<InspectionRecord[]> {
    let out: InspectionRecord[] = [];
    for (let offset = 0; ; offset += PAGE_SIZE) {
      const page = records(
        await apiClient.get(
          "/inspections",
          { ...filterQuery(filter), limit: String(PAGE_SIZE), offset: String(offset) },
          signal,
        ),
      );
      out = mergeById(out, page);
      if (page.length < PAGE_SIZE) return out;
    }
  },
  /** One request without paging (a house's month). */
  async month(filter: InspectionFilter, signal?: AbortSignal): Promise<InspectionRecord[]> {
    return records(await apiClient.get("/inspections", filterQuery(filter), signal));
  },
  async byIds(ids: readonly string[], signal?: AbortSignal): Promise<InspectionRecord[]> {
    if (ids.length === 0) return [];
    return records(await apiClient.get("/inspections", { ids: ids.join(","), includeVoided: "1" }, signal));
  },
  async due(period: string, objectId?: string, signal?: AbortSignal): Promise<Occurrence[]> {
    const answer = await maintenanceApi.schedule(period, { objectId, produces: "inspection" }, signal);
    return answer.occurrences;
  },
  async completeOccurrence(assetId: string, period: string, fields: ResultFields): Promise<InspectionRecord[]> {
    return records(
      await apiClient.post("/maintenance/schedule/complete", {
        assetId,
        period,
        produces: "inspection",
        ...fields,
        inspectedAt: new Date().toISOString(),
      }),
    );
  },
  async completeRecords(ids: readonly string[], fields: ResultFields): Promise<InspectionRecord[]> {
    return records(
      await apiClient.post("/inspections/batch/complete", { ids, ...fields, inspectedAt: new Date().toISOString() }),
    );
  },
  createUnscheduled(body: UnscheduledBody): Promise<InspectionRecord> {
    return apiClient.post<InspectionRecord>("/inspections", { ...body, inspectedAt: new Date().toISOString() });
  },
  async voidRecords(ids: readonly string[], reason: string): Promise<InspectionRecord[]> {
    return records(await apiClient.post("/inspections/void", { ids, reason: reason.trim() }));
  },
  remedy(id: string, remedyNote: string): Promise<InspectionRecord> {
    return apiClient.patch<InspectionRecord>(`/inspections/${encodeURIComponent(id)}`, {
      remedyNote: remedyNote.trim(),
    });
  },
  /** Uploads one photo; its reference or a failure with the answer's error. */
  async uploadPhoto(file: Blob): Promise<string> {
    const answer = await uploadFile<unknown>(file, "maintenance");
    const ref = photoReference(answer);
    if (ref) return ref;
    const error = answer && typeof answer === "object" ? (answer as { error?: unknown }).error : undefined;
    throw new Error(typeof error === "string" && error ? error : PHOTO_FAILED);
  },
};

export type InspectionsApi = typeof inspectionsApi;
