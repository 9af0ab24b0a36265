// The ticket calls to the API server. Every ticket that comes back is normalised here, so no
// caller ever sees the older "inProgress" spelling.
import { apiClient, apiRequest } from "../../core/api";
import { normalizeTicket, normalizeTickets, type Ticket, type TicketDraft } from "./model";

export interface TicketListFilters {
  object_id?: string;
  limit?: number;
  before?: string;
  [key: string]: string | number | undefined;
}

export interface TicketPage {
  items: Ticket[];
  nextCursor: string | null;
}

export interface TicketSyncAnswer {
  tickets: Ticket[];
  deletedIds: string[];
  serverTime: string | null;
  nextSinceId: string | null;
  truncated: boolean;
}

type Query = Record<string, string | number | boolean | null | undefined>;

const HISTORY_START = "2999-01-01T00:00:00Z";

function asPage(answer: unknown): TicketPage {
  if (Array.isArray(answer)) return { items: normalizeTickets(answer as Ticket[]), nextCursor: null };
  const body = (answer ?? {}) as { items?: Ticket[]; nextCursor?: string | null };
  return { items: normalizeTickets(body.items), nextCursor: body.nextCursor ?? null };
}

export const ticketsApi = {
  async list(filters: TicketListFilters = {}, signal?: AbortSignal): Promise<TicketPage> {
    return asPage(await apiClient.get("/tickets", filters as Query, signal));
  },

  /** Walks the history backwards by `before` until a short answer or `pages` calls. */
  async listAll(filters: TicketListFilters = {}, pages = 50): Promise<Ticket[]> {
    const all: Ticket[] = [];
    let before = HISTORY_START;
    for (let i = 0; i < pages; i++) {
      const page = await ticketsApi.list({ ...filters, limit: 100, before });
      all.push(...page.items);
      if (!page.nextCursor || page.items.length === 0) break;
      before = page.nextCursor;
    }
    return all;
  },

  async proposed(): Promise<Ticket[]> {
    return normalizeTickets((await apiClient.get("/tickets/proposed")) as Ticket[]);
  },

  async nextShortId(): Promise<string> {
    const answer = (await apiClient.get("/tickets/next-short-id")) as { shortId?: string } | string;
    return typeof answer === "string" ? answer : String(answer?.shortId ?? "");
  },

  async get(id: string, signal?: AbortSignal): Promise<Ticket> {
    return normalizeTicket((await apiClient.get(`/tickets/${encodeURIComponent(id)}`, undefined, signal)) as Ticket);
  },

  async create(body: TicketDraft): Promise<Ticket> {
    return normalizeTicket((await apiClient.post("/tickets", body)) as Ticket);
  },

  /** A repeat of the same request returns the ticket created the first time. */
  async createWithId(id: string, body: TicketDraft): Promise<Ticket> {
    const answer = await apiRequest("/tickets", {
      method: "POST",
      body: { ...body, id },
      headers: { "Idempotency-Key": id },
    });
    return normalizeTicket(answer as Ticket);
  },

  async sync(since: string | null, sinceId: string | null): Promise<TicketSyncAnswer> {
    const query: Query = {};
    if (since) {
      query.since = since;
      if (sinceId) query.sinceId = sinceId;
    }
    const body = ((await apiClient.get("/tickets/sync", query)) ?? {}) as Partial<TicketSyncAnswer>;
    return {
      tickets: normalizeTickets(body.tickets),
      deletedIds: Array.isArray(body.deletedIds) ? body.deletedIds : [],
      serverTime: body.serverTime ?? null,
      nextSinceId: body.nextSinceId ?? null,
      truncated: body.truncated === true,
    };
  },

  async update(id: string, fields: Record<string, unknown>): Promise<Ticket> {
    return normalizeTicket((await apiClient.patch(`/tickets/${encodeURIComponent(id)}`, fields)) as Ticket);
  },

  async remove(id: string): Promise<void> {
    await apiClient.del(`/tickets/${encodeURIComponent(id)}`);
  },
};

export type TicketsApi = typeof ticketsApi;
