// The key journal's calls: the paged issue list, issue, change, return, void and the export,
// and the register and team lookups of the issue dialog.
import { apiClient } from "../../../core/api";
import { machineRoomsApi, type KeySet, type MachineRoom } from "../../objects";
import { journalExports, type JournalExportParams } from "../journals";
import { collectPages, PAGE_SIZE, type IssuePage, type KeyIssue } from "./model";

export interface IssueListQuery {
  objectId?: string | null;
  from?: string;
  to?: string;
  outstanding?: boolean;
  includeVoided?: boolean;
}

export interface Employee {
  id: string;
  name: string;
}

const seg = (id: string) => encodeURIComponent(id);

export const keysApi = {
  page(q: IssueListQuery, offset: number, signal?: AbortSignal): Promise<IssuePage> {
    return apiClient.get<IssuePage>(
      "/keys",
      {
        objectId: q.objectId ?? undefined,
        from: q.from,
        to: q.to,
        outstanding: q.outstanding ? "1" : undefined,
        includeVoided: q.includeVoided ? "1" : undefined,
        limit: PAGE_SIZE,
        offset,
      },
      signal,
    );
  },
  list(q: IssueListQuery, signal?: AbortSignal): Promise<{ records: KeyIssue[]; norm: number | null }> {
    return collectPages((offset) => keysApi.page(q, offset, signal));
  },
  async create(body: Record<string, unknown>): Promise<void> {
    await apiClient.post("/keys", body);
  },
  async update(id: string, body: Record<string, unknown>): Promise<void> {
    await apiClient.patch(`/keys/${seg(id)}`, body);
  },
  async takeBack(id: string): Promise<void> {
    await apiClient.post(`/keys/${seg(id)}/return`);
  },
  async voidIssues(ids: readonly string[], reason: string): Promise<void> {
    await apiClient.post("/keys/void", { ids, reason });
  },
  exportJournal(p: JournalExportParams): Promise<void> {
    return journalExports.keys(p);
  },
  rooms(objectId: string, signal?: AbortSignal): Promise<MachineRoom[]> {
    return machineRoomsApi.listByObject(objectId, signal);
  },
  room(id: string, signal?: AbortSignal): Promise<MachineRoom> {
    return machineRoomsApi.get(id, signal);
  },
  keySet(id: string): Promise<KeySet> {
    return machineRoomsApi.getKeySet(id);
  },
  async employees(signal?: AbortSignal): Promise<Employee[]> {
    const answer = await apiClient.get<unknown>("/users", undefined, signal);
    const rows = Array.isArray(answer)
      ? answer
      : Array.isArray((answer as { users?: unknown[] } | null)?.users)
        ? (answer as { users: unknown[] }).users
        : [];
    return (rows as { id: string | number; name?: string }[])
      .map((u) => ({ id: String(u.id), name: u.name ?? "" }))
      .sort((a, b) => a.name.localeCompare(b.name, "ru"));
  },
};

export type KeysApi = typeof keysApi;
