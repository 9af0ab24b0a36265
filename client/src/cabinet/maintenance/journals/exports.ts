// The export requests of the journals (the PDF saved under the journal's file name) and the
// previews of one month's document, whose bytes the documents area shows.
import { ApiError, downloadFile, fetchOrOffline, readErrorBody } from "../../../core/api";
import { periodBounds } from "../../../core/format";
import { lifecycleApi } from "../../tickets/lifecycle";
import { maintenanceFileName } from "./exportModel";
import type { DocumentJournalKind } from "./kinds";

export interface JournalExportParams {
  from?: string;
  to?: string;
  objectId?: string | null;
  liftId?: string | null;
  journalNumber?: string;
}

export const PREVIEW_FAILED = "Не удалось открыть документ";
export const MAINTENANCE_EXPORT_FAILED = "Не удалось выгрузить журнал";

/** The maintenance export's body: only what is set. */
export function maintenanceExportBody(p: JournalExportParams & { sections?: string[] }): Record<string, unknown> {
  const body: Record<string, unknown> = { format: "pdf" };
  const number = (p.journalNumber ?? "").trim();
  if (number) body.journalNumber = number;
  if (p.sections) body.sections = p.sections;
  if (p.liftId) body.liftIds = [p.liftId];
  else if (p.objectId) body.objectId = p.objectId;
  if (p.from) body.from = p.from;
  if (p.to) body.to = p.to;
  return body;
}

/** A 404 of the maintenance export means nothing to print; other failures keep their text. */
export function maintenanceExportError(error: unknown): Error {
  if (error instanceof ApiError && error.status === 404) {
    const text = `${error.message} ${JSON.stringify(error.data ?? "")}`;
    return new Error(text.includes("planned only") ? "no records, planned only" : "no records");
  }
  const message = error instanceof ApiError && error.fromAnswer ? error.message : "";
  return new Error(message || MAINTENANCE_EXPORT_FAILED);
}

export const journalExports = {
  async maintenance(p: JournalExportParams): Promise<void> {
    try {
      await downloadFile("/maintenance/export", {
        body: maintenanceExportBody(p),
        filename: maintenanceFileName(p.journalNumber),
      });
    } catch (e) {
      throw maintenanceExportError(e);
    }
  },
  inspections(p: JournalExportParams): Promise<void> {
    return downloadFile("/inspections/export", {
      body: {
        from: p.from ?? "",
        to: p.to ?? "",
        objectId: p.objectId ?? null,
        ...(p.liftId ? { liftIds: [p.liftId] } : {}),
        journalNumber: p.journalNumber ?? "",
      },
      filename: "Журнал периодического осмотра лифта.pdf",
    });
  },
  keys(p: JournalExportParams): Promise<void> {
    return downloadFile("/keys/export", {
      body: { from: p.from ?? "", to: p.to ?? "", objectId: p.objectId ?? null, journalNumber: p.journalNumber ?? "" },
      filename: "Журнал учета выдачи ключей.pdf",
    });
  },
  tickets(kind: "lift" | "comm", p: JournalExportParams): Promise<void> {
    return lifecycleApi.exportJournal({ kind, ...p });
  },
};

/** The request of one month's document of an object (and lift). */
export function previewRequest(
  kind: DocumentJournalKind,
  month: string,
  objectId: string,
  liftId: string | null = null,
): { path: string; body: Record<string, unknown> } {
  const bounds = periodBounds(month) ?? { from: "", to: "" };
  const { from, to } = bounds;
  switch (kind) {
    case "maintenanceJournal":
      return {
        path: "/maintenance/export?preview=1",
        body: { format: "pdf", liftIds: liftId ? [liftId] : [], objectId, from, to },
      };
    case "inspectionJournal":
      return { path: "/inspections/export?preview=1", body: { liftIds: liftId ? [liftId] : [], objectId, from, to } };
    case "keysJournal":
      return { path: "/keys/export?preview=1", body: { objectId, from, to } };
    case "liftTicketsJournal":
    case "commTicketsJournal":
      return {
        path: "/tickets/export?preview=1",
        body: { kind: kind === "liftTicketsJournal" ? "lift" : "comm", objectId, liftId, from, to },
      };
    case "ukReport": {
      const [y, m] = month.split("-").map(Number);
      return {
        path: "/reports/export",
        body: {
          format: "pdf",
          startDate: new Date(y, m - 1, 1).toISOString(),
          endDate: new Date(y, m, 1).toISOString(),
          objectId,
          liftId,
        },
      };
    }
  }
}

/** The PDF bytes of one month's document; "no records" / "no records, planned only" on a 404. */
export async function previewDocument(
  kind: DocumentJournalKind,
  month: string,
  objectId: string,
  liftId: string | null = null,
  signal?: AbortSignal,
): Promise<Blob> {
  const { path, body } = previewRequest(kind, month, objectId, liftId);
  const response = await fetchOrOffline(path, { method: "POST", body, signal });
  if (response.status === 404) {
    const answer = await readErrorBody(response);
    const error = answer && typeof answer === "object" ? String((answer as { error?: unknown }).error ?? "") : "";
    throw new Error(error.includes("planned only") ? "no records, planned only" : "no records");
  }
  if (!response.ok) throw new Error(PREVIEW_FAILED);
  return response.blob();
}
