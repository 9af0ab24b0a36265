// The visits screen's own calls: closing a visit, the object's inspections of a month and the
// upload of a report photo. The month's visits and records come from the maintenance API.
import { apiClient, uploadFile, type UploadAnswer } from "../../../core/api";
import { inspectionsApi } from "../inspections/api";
import type { InspectionRecord } from "../inspections/model";
import type { VisitCompletionBody } from "./close";

export const workApi = {
  async completeVisit(body: VisitCompletionBody, idempotencyKey: string): Promise<{ skipped: string[] }> {
    const answer = await apiClient.post<{ skipped?: unknown[] }>("/maintenance/visits/complete", {
      ...body,
      idempotencyKey,
    });
    return { skipped: (answer?.skipped ?? []).map((s) => String(s)) };
  },
  /** The object's inspections of the period (by plan month), one request. */
  monthInspections(objectId: string, from: string, to: string, signal?: AbortSignal): Promise<InspectionRecord[]> {
    return inspectionsApi.month({ from, to, objectId, byPeriod: true }, signal);
  },
  /** The stored reference of a report photo: `fileKey`, else `key`, else `url`. */
  async uploadPhoto(file: Blob): Promise<string> {
    const answer = await uploadFile<UploadAnswer>(file, "maintenance");
    const ref = answer?.fileKey || answer?.key || answer?.url;
    if (!ref) throw new Error(typeof answer?.error === "string" ? answer.error : "Не удалось загрузить фото");
    return ref;
  },
};

export type WorkApi = typeof workApi;
