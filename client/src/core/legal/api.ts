// The service's legal documents, read without a session.
import { apiClient } from "../api";

export interface LegalDocumentInfo {
  doc_type: string;
  title: string;
  version: string;
  published_at: string;
  /** The page that shows it, "/legal/<doc_type>/". */
  url: string;
}

export interface LegalDocument extends LegalDocumentInfo {
  body: string;
}

export const legalApi = {
  list: async (signal?: AbortSignal): Promise<LegalDocumentInfo[]> =>
    (await apiClient.get<{ documents?: LegalDocumentInfo[] }>("/legal/documents", undefined, signal)).documents ?? [],
  get: (type: string, signal?: AbortSignal): Promise<LegalDocument> =>
    apiClient.get<LegalDocument>(`/legal/documents/${encodeURIComponent(type)}`, undefined, signal),
};
