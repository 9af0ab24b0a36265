// Ticket records as exchanged with the API server, and the pure rules the store is built on.

export type TicketStatus = "proposed" | "new" | "in_progress" | "waiting" | "completed" | "archived";

export interface TicketTimelineEvent {
  id?: string;
  type: string;
  title?: string;
  timestamp: string;
  actor?: string;
}

export interface Ticket {
  id: string;
  shortId: string;
  objectId: string;
  objectName: string;
  liftId: string | null;
  liftName: string | null;
  liftNumber: string | null;
  entrance: string | null;
  description: string;
  ticketType: string;
  /** One of `TicketStatus`; other strings from the server are kept as they are. */
  status: string;
  fieldStage?: string;
  eventTime: string | null;
  resolutionTime: string | null;
  createdAt: string;
  updatedAt: string;
  acceptedAt?: string | null;
  enRouteAt?: string | null;
  arrivedAt?: string | null;
  enRouteEtaAt?: string | null;
  evacuatedAt?: string | null;
  creatorId: string | null;
  creatorName: string | null;
  assignedMechanicId: string | null;
  assignedMechanicName: string | null;
  photos: string[];
  timeline: TicketTimelineEvent[];
  completionReport?: string | null;
  completionReportMediaUrls: string[];
  source: string;
  sourceRecordingId?: string | null;
  chatId?: string | null;
}

/** Present only for tickets made on this device that the server has not confirmed yet. */
export type LocalTicketState = { state: "sending" } | { state: "failed"; error: string };

/** The create form's fields: the request body of a ticket creation. */
export interface TicketDraft {
  objectId: string;
  objectName: string;
  liftId?: string | null;
  liftName?: string | null;
  liftNumber?: string | null;
  entrance?: string | null;
  description: string;
  ticketType: string;
  assignedMechanicId?: string | null;
  assignedMechanicName?: string | null;
  eventTime?: string | null;
}

export interface OutboxItem {
  id: string;
  payload: TicketDraft;
  preview: Ticket;
  state: "queued" | "sending" | "failed";
  /** Consecutive answers with status 500 or higher. */
  serverErrors: number;
  /** Consecutive retries after no connection, 408 or 429. */
  waits: number;
  error?: string;
  /** HTTP status of the final failure; 0 = no connection. */
  failureStatus?: number;
}

export interface CreatingUser {
  id: string;
  name?: string | null;
}

/** Older servers spell the working status in camelCase; the rest of the client knows one form. */
export function normalizeTicket<T extends { status?: unknown }>(ticket: T): T {
  return ticket && ticket.status === "inProgress" ? { ...ticket, status: "in_progress" } : ticket;
}

export function normalizeTickets<T extends { status?: unknown }>(tickets: readonly T[] | null | undefined): T[] {
  return Array.isArray(tickets) ? tickets.map(normalizeTicket) : [];
}

/** Milliseconds of a timestamp; a missing or unparsable one counts as 0. */
export function timeOf(value: string | null | undefined): number {
  if (!value) return 0;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? ms : 0;
}

// Sync answers bring fresh objects for tickets that did not change; comparing the content
// (only when the versions are equal) keeps the list identity so views do not redraw.
function sameContent(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameContent(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  let count = 0;
  for (const k in ra) {
    count++;
    const va = ra[k];
    const vb = rb[k];
    if (va === vb) {
      if (va === undefined && !(k in rb)) return false;
      continue;
    }
    if (!sameContent(va, vb)) return false;
  }
  for (const _ in rb) count--;
  return count === 0;
}

// "2026-03-01T10:00:00.000Z": the server's form, ordered as text.
function isCanonicalUtc(value: string): boolean {
  return value.length === 24 && value.charCodeAt(23) === 90 /* Z */ && value.charCodeAt(10) === 84; /* T */
}

/** -1, 0 or 1 as the first time is earlier, equal or later; unparsable times count as 0. */
function compareTimes(a: string | null | undefined, b: string | null | undefined): number {
  if (a === b) return 0;
  if (a && b && isCanonicalUtc(a) && isCanonicalUtc(b)) return a < b ? -1 : 1;
  const x = timeOf(a);
  const y = timeOf(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Positions of the ids of a list. Lists are never changed once made, so the index of a list
// stays right for as long as the list lives; a merge reuses it instead of indexing again.
const positionsOf = new WeakMap<readonly Ticket[], Map<string, number>>();

function positions(list: readonly Ticket[]): Map<string, number> {
  let index = positionsOf.get(list);
  if (!index) {
    index = new Map();
    for (let i = 0; i < list.length; i++) index.set(list[i].id, i);
    positionsOf.set(list, index);
  }
  return index;
}

/**
 * Merges incoming tickets into a list: a copy strictly older than the held one is ignored, an
 * equal or newer one takes its place, a new id goes to the end, then `deleteIds` are removed.
 * Returns `current` itself when nothing changed.
 */
export function mergeTickets(
  current: readonly Ticket[],
  incoming: readonly Ticket[],
  deleteIds?: Iterable<string>,
): Ticket[] {
  let next: Ticket[] | null = null;
  let at: Map<string, number> | null = null;
  // Whether `at` is a copy of the current list's index that this merge may extend.
  let own = false;
  if (incoming.length) {
    at = positions(current);
    for (let k = 0; k < incoming.length; k++) {
      const ticket = incoming[k];
      if (!ticket || typeof ticket.id !== "string") continue;
      const i = at.get(ticket.id);
      if (i === undefined) {
        next ??= current.slice();
        if (!own) {
          at = new Map(at);
          own = true;
        }
        at.set(ticket.id, next.length);
        next.push(ticket);
        continue;
      }
      const held = (next ?? current)[i];
      if (held === ticket) continue;
      const order = compareTimes(ticket.updatedAt, held.updatedAt);
      if (order < 0) continue;
      if (order === 0 && sameContent(held, ticket)) continue;
      next ??= current.slice();
      next[i] = ticket;
    }
  }
  if (deleteIds) {
    const drop = new Set(deleteIds);
    if (drop.size) {
      const list: readonly Ticket[] = next ?? current;
      if (list.some((t) => drop.has(t.id))) {
        next = list.filter((t) => !drop.has(t.id));
        at = null;
      }
    }
  }
  if (!next) return current as Ticket[];
  if (at) positionsOf.set(next, at);
  return next;
}

/** Tickets inside the user's object scope; `null` means every object. */
export function ticketsInScope(list: Ticket[], objectIds: ReadonlyArray<string | number> | null | undefined): Ticket[] {
  if (!objectIds) return list;
  const allowed = new Set(objectIds.map(String));
  return list.filter((t) => allowed.has(t.objectId));
}

export function randomId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  const bytes = new Uint8Array(16);
  if (c && typeof c.getRandomValues === "function") c.getRandomValues(bytes);
  else for (let i = 0; i < 16; i++) bytes[i] = Math.floor(Math.random() * 256);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** The record shown for a ticket created on this device until the server answers. */
export function buildPreview(id: string, fields: TicketDraft, user: CreatingUser | null, now: string): Ticket {
  return {
    id,
    shortId: "",
    objectId: fields.objectId,
    objectName: fields.objectName,
    liftId: fields.liftId ?? null,
    liftName: fields.liftName ?? null,
    liftNumber: fields.liftNumber ?? null,
    entrance: fields.entrance ?? null,
    description: fields.description,
    ticketType: fields.ticketType,
    status: "new",
    eventTime: fields.eventTime ?? null,
    resolutionTime: null,
    createdAt: now,
    updatedAt: now,
    creatorId: user?.id ?? null,
    creatorName: user?.name ? user.name : null,
    assignedMechanicId: fields.assignedMechanicId ?? null,
    assignedMechanicName: fields.assignedMechanicName ?? null,
    photos: [],
    timeline: [],
    completionReportMediaUrls: [],
    source: "manual",
  };
}

/**
 * The length limit of every typed text of a ticket (description, report, entrance), in
 * characters. The server refuses longer texts with the same number
 * (server/src/tickets/limits.hpp); both count code points, not UTF-16 units or bytes.
 */
export const TICKET_TEXT_MAX = 5000;
/** The counter shows from this length on. */
export const TICKET_TEXT_COUNTER_FROM = Math.floor(TICKET_TEXT_MAX * 0.9);

export function textLength(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

/** The refusal for a text over the limit, worded as the server words it; null when it fits. */
export function textTooLong(label: string, text: string): string | null {
  return textLength(text) > TICKET_TEXT_MAX
    ? `Поле «${label}» длиннее ${TICKET_TEXT_MAX} символов. Сократите текст.`
    : null;
}
