// The lifecycle's calls beyond the ticket record: quick review actions, the fault journals, the
// management company's report and the employee list of the assignment.
import { apiClient, apiRequest, downloadFile } from "../../../core/api";

export interface UkRevision {
  id: string;
  revision: number | null;
  issuedAt: string | null;
  author: string;
}

export interface UkDraft {
  updatedAt: string;
  description: string;
  work: string;
  photos: string[];
}

export interface Employee {
  id: string;
  fullName: string;
  roles: string[];
  deactivated?: boolean;
}

export interface JournalExport {
  kind: "lift" | "comm";
  from?: string;
  to?: string;
  objectId?: string | null;
  liftId?: string | null;
  journalNumber?: string;
  ticketIds?: string[];
}

const ticketPath = (id: string) => `/tickets/${encodeURIComponent(id)}`;

export const lifecycleApi = {
  async quickAction(id: string, action: "approve" | "reject"): Promise<void> {
    await apiClient.post(`${ticketPath(id)}/quick-action`, { action });
  },

  async journalCount(kind: "lift" | "comm", from: string, to: string, objectId?: string | null): Promise<number> {
    const query: Record<string, string> = { kind, from, to };
    if (objectId) query.objectId = objectId;
    const answer = (await apiClient.get("/tickets/journal/count", query)) as { total?: number };
    return Number(answer?.total ?? 0);
  },

  exportJournal(params: JournalExport): Promise<void> {
    return downloadFile("/tickets/export", {
      body: {
        kind: params.kind,
        from: params.from ?? "",
        to: params.to ?? "",
        objectId: params.objectId ?? null,
        liftId: params.liftId ?? null,
        journalNumber: params.journalNumber ?? "",
        ticketIds: params.ticketIds ?? [],
      },
      filename:
        params.kind === "lift"
          ? "Журнал регистрации неисправностей лифтов.pdf"
          : "Журнал регистрации неисправностей связи и СДК.pdf",
    });
  },

  async ukRevisions(id: string): Promise<UkRevision[]> {
    const answer = await apiClient.get(`${ticketPath(id)}/uk-reports`);
    return Array.isArray(answer) ? (answer as UkRevision[]) : [];
  },

  async ukPreview(id: string, draft: UkDraft): Promise<UkRevision> {
    return (await apiClient.post(`${ticketPath(id)}/uk-reports/preview`, draft)) as UkRevision;
  },

  ukPdf(id: string, revisionId: string): Promise<Blob> {
    return apiRequest<Blob>(`${ticketPath(id)}/uk-reports/${encodeURIComponent(revisionId)}/pdf`, {
      method: "GET",
      responseType: "blob",
    });
  },

  async ukIssue(id: string, revisionId: string): Promise<UkRevision> {
    return (await apiClient.post(
      `${ticketPath(id)}/uk-reports/${encodeURIComponent(revisionId)}/issue`,
      {},
    )) as UkRevision;
  },

  ukDownload(id: string, revision: UkRevision, shortId: string): Promise<void> {
    return downloadFile(`${ticketPath(id)}/uk-reports/${encodeURIComponent(revision.id)}/pdf`, {
      method: "GET",
      filename: `Отчет по заявке ${shortId} — редакция ${revision.revision ?? ""}.pdf`,
    });
  },

  async employees(): Promise<Employee[]> {
    const answer = (await apiClient.get("/users/employees")) as { employees?: Employee[] };
    return Array.isArray(answer?.employees) ? answer.employees : [];
  },
};

export type LifecycleApi = typeof lifecycleApi;
