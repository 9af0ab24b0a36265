// Register records as they travel on the wire, and the display rules every screen shares.

export interface VideoEntry {
  key: string;
  poster?: string;
  durationMs?: number;
  hasAudio?: boolean;
}

export interface ServiceObject {
  id: string;
  title: string;
  address: string | null;
  lat: number | null;
  lon: number | null;
  houseGuid: string | null;
  geoPrecision: number | null;
  buildingsCount: number;
  entrancesCount: number;
  cityId: string | null;
  districtId: string | null;
  images: string[];
  videos: VideoEntry[];
  liftsCount: number;
  liftsOnlyCount?: number;
  workingLiftsCount: number;
  sceneBlueprint?: Record<string, unknown> | null;
}

export type LiftKind = "passenger" | "freight";

export interface Lift {
  id: string;
  objectId: string;
  location: string | null;
  entrance: string | null;
  modelName: string | null;
  factoryNumber: string | null;
  registrationNumber: string | null;
  kind: LiftKind | null;
  stopsCount: number;
  capacity: number;
  nextServiceDate: string | null;
  decommissionedAt: string | null;
}

export interface LiftInput {
  location: string | null;
  entrance: string | null;
  modelName: string | null;
  factoryNumber: string | null;
  registrationNumber: string | null;
  kind: LiftKind | null;
  stopsCount: number;
  capacity: number;
}

export type MachineRoomKind = "machine" | "block" | "mrl";

export interface LiftRef {
  id: string;
  [field: string]: unknown;
}

export type KeySetState = "active" | "lost" | "retired";

export interface KeySet {
  id: string;
  label: string;
  keysCount: number;
  opens: string[];
  storage: string;
  state?: KeySetState;
  issue: { id: string; overdue: boolean } | null;
}

export interface MachineRoom {
  id: string;
  label: string;
  kind: MachineRoomKind;
  entrance: string | null;
  floorLabel: string | null;
  addressOverride: string | null;
  note: string | null;
  photos: string[];
  address: string;
  lifts: LiftRef[];
  keySetsCount?: number;
  keySets?: KeySet[];
}

export interface District {
  id: string;
  name: string;
}

export interface City {
  id: string;
  name: string;
}

export interface PublicPortal {
  enabled: boolean;
  token: string;
  telegram_url?: string;
}

// ---- Russian plural forms -------------------------------------------------------------------

export function pluralForm(n: number, forms: readonly [string, string, string]): string {
  const abs = Math.abs(Math.trunc(n));
  const mod10 = abs % 10;
  const mod100 = abs % 100;
  if (mod10 === 1 && mod100 !== 11) return forms[0];
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return forms[1];
  return forms[2];
}

export const LIFT_FORMS = ["лифт", "лифта", "лифтов"] as const;

/** "1 лифт", "2 лифта", "5 лифтов". */
export function liftCountText(n: number): string {
  return `${n} ${pluralForm(n, LIFT_FORMS)}`;
}

// ---- Object counts and states ---------------------------------------------------------------

export function objectLiftTotal(object: Pick<ServiceObject, "liftsCount" | "liftsOnlyCount">): number {
  return typeof object.liftsOnlyCount === "number" ? object.liftsOnlyCount : object.liftsCount;
}

export function objectStoppedCount(
  object: Pick<ServiceObject, "liftsCount" | "liftsOnlyCount" | "workingLiftsCount">,
): number {
  return Math.max(0, objectLiftTotal(object) - (object.workingLiftsCount ?? 0));
}

export type ObjectState = "empty" | "stopped" | "working";

export function objectState(
  object: Pick<ServiceObject, "liftsCount" | "liftsOnlyCount" | "workingLiftsCount">,
): ObjectState {
  if (objectLiftTotal(object) <= 0) return "empty";
  return objectStoppedCount(object) > 0 ? "stopped" : "working";
}

export const OBJECT_STATE_LABELS: Record<ObjectState, string> = {
  empty: "Лифтов нет",
  stopped: "Есть остановленные",
  working: "Все лифты в работе",
};

export function objectStateLabel(
  object: Pick<ServiceObject, "liftsCount" | "liftsOnlyCount" | "workingLiftsCount">,
): string {
  return OBJECT_STATE_LABELS[objectState(object)];
}

/** The object list line: "Все в работе", "Стоит 1 лифт", "Стоят 3 лифта". */
export function objectListStateLine(
  object: Pick<ServiceObject, "liftsCount" | "liftsOnlyCount" | "workingLiftsCount">,
): string {
  const stopped = objectStoppedCount(object);
  if (stopped === 0) return "Все в работе";
  const verb = stopped === 1 ? "Стоит" : "Стоят";
  return `${verb} ${liftCountText(stopped)}`;
}

export function objectTitleOrPlaceholder(object: Pick<ServiceObject, "title">): string {
  const title = (object.title ?? "").trim();
  return title || "Без названия";
}

// ---- Lift display rules ---------------------------------------------------------------------

type LiftNumbers = Pick<Lift, "factoryNumber" | "registrationNumber">;

function trimmed(value: string | null | undefined): string {
  return (value ?? "").trim();
}

/** Factory number, else registration number, else none. */
export function displayNumber(lift: LiftNumbers): string | null {
  return trimmed(lift.factoryNumber) || trimmed(lift.registrationNumber) || null;
}

/** The registration number as its own line, only when it says something the number does not. */
export function registrationLine(lift: LiftNumbers): string | null {
  const registration = trimmed(lift.registrationNumber);
  if (!registration || registration === trimmed(lift.factoryNumber)) return null;
  return registration;
}

export function liftTitle(lift: Pick<Lift, "location" | "modelName">): string {
  return trimmed(lift.location) || trimmed(lift.modelName) || "Лифт";
}

export const LIFT_KIND_LABELS: Record<LiftKind, string> = {
  passenger: "Пассажирский",
  freight: "Грузовой",
};

export const NO_KIND_LABEL = "Не задан";

export function liftKindLabel(kind: LiftKind | null | undefined): string {
  return kind ? (LIFT_KIND_LABELS[kind] ?? NO_KIND_LABEL) : NO_KIND_LABEL;
}

/** The choice list of the lift form, in this order. */
export const LIFT_KIND_OPTIONS: ReadonlyArray<{ value: LiftKind | null; label: string }> = [
  { value: "passenger", label: "Пассажирский" },
  { value: "freight", label: "Грузовой" },
  { value: null, label: "Не задан" },
];

export type ParsedKind = { ok: true; kind: LiftKind | null } | { ok: false };

/** Kind from pasted or imported text; the caller reports what is not recognised. */
export function parseLiftKind(text: string | null | undefined): ParsedKind {
  const value = (text ?? "").trim().toLowerCase();
  if (!value) return { ok: true, kind: null };
  if (value.includes("пассаж") || ["п", "пас", "passenger", "pass"].some((prefix) => value.startsWith(prefix))) {
    return { ok: true, kind: "passenger" };
  }
  if (value.includes("грузов") || ["г", "груз", "freight", "cargo"].some((prefix) => value.startsWith(prefix))) {
    return { ok: true, kind: "freight" };
  }
  return { ok: false };
}

/** "Пассажирский · OTIS Gen2 · № 123456" with empty parts left out. */
export function liftSummary(lift: Pick<Lift, "kind" | "modelName" | "factoryNumber" | "registrationNumber">): string {
  const number = displayNumber(lift);
  const parts = [lift.kind ? liftKindLabel(lift.kind) : "", trimmed(lift.modelName), number ? `№ ${number}` : ""];
  return parts.filter((part) => part !== "").join(" · ");
}

/** The smallest planned date among the lifts, in string order. */
export function nextObjectServiceDate(lifts: ReadonlyArray<Pick<Lift, "nextServiceDate">>): string | null {
  let best: string | null = null;
  for (const lift of lifts) {
    const date = lift.nextServiceDate;
    if (date && (best === null || date < best)) best = date;
  }
  return best;
}

// ---- The rule that a lift stands ------------------------------------------------------------

/** The few ticket fields the rule reads, so the register does not depend on the ticket module. */
export interface StoppingTicketFields {
  id: string;
  liftId?: string | null;
  ticketType?: string | null;
  status?: string | null;
  eventTime?: string | null;
  createdAt?: string | null;
}

const CLOSED_STATUSES = new Set(["completed", "archived", "proposed"]);
const STOPPING_TYPES = new Set(["stuck", "stopped"]);

export function isTicketOpen(ticket: Pick<StoppingTicketFields, "status">): boolean {
  return !CLOSED_STATUSES.has(ticket.status ?? "");
}

export function isStoppingTicket(ticket: StoppingTicketFields): boolean {
  return isTicketOpen(ticket) && STOPPING_TYPES.has((ticket.ticketType ?? "").trim().toLowerCase());
}

/** The ticket that stops the lift: the earliest open "stuck"/"stopped" one, or null. */
export function stoppingTicket<T extends StoppingTicketFields>(liftId: string, tickets: readonly T[]): T | null {
  let best: T | null = null;
  let bestTime = "";
  for (const ticket of tickets) {
    if (ticket.liftId !== liftId || !isStoppingTicket(ticket)) continue;
    const time = ticket.eventTime || ticket.createdAt || "";
    if (best === null || time < bestTime) {
      best = ticket;
      bestTime = time;
    }
  }
  return best;
}

export function isLiftStopped(liftId: string, tickets: readonly StoppingTicketFields[]): boolean {
  return stoppingTicket(liftId, tickets) !== null;
}

export function liftStateBadge(stopped: boolean): string {
  return stopped ? "Стоит" : "В работе";
}

// ---- Lift input -----------------------------------------------------------------------------

/** Text fields of the lift form as the user typed them. */
export interface LiftDraft {
  location: string;
  entrance: string;
  modelName: string;
  factoryNumber: string;
  registrationNumber: string;
  kind: LiftKind | null | "";
  stopsCount: string;
  capacity: string;
}

function textOrNull(value: string | null | undefined): string | null {
  const text = (value ?? "").trim();
  return text === "" ? null : text;
}

/** Whole non-negative numbers; empty or anything else counts as "not given". */
export function wholeOrZero(value: string | number | null | undefined): number {
  if (typeof value === "number") return Number.isInteger(value) && value >= 0 ? value : 0;
  const text = (value ?? "").trim();
  return /^\d+$/.test(text) ? Number(text) : 0;
}

export function isEmptyOrDigits(value: string | null | undefined): boolean {
  return /^\d*$/.test((value ?? "").trim());
}

export function toLiftInput(draft: Partial<LiftDraft>): LiftInput {
  const kind = draft.kind === "passenger" || draft.kind === "freight" ? draft.kind : null;
  return {
    location: textOrNull(draft.location),
    entrance: textOrNull(draft.entrance),
    modelName: textOrNull(draft.modelName),
    factoryNumber: textOrNull(draft.factoryNumber),
    registrationNumber: textOrNull(draft.registrationNumber),
    kind,
    stopsCount: wholeOrZero(draft.stopsCount),
    capacity: wholeOrZero(draft.capacity),
  };
}

export function liftDraftFrom(lift: Lift | null): LiftDraft {
  return {
    location: lift?.location ?? "",
    entrance: lift?.entrance ?? "",
    modelName: lift?.modelName ?? "",
    factoryNumber: lift?.factoryNumber ?? "",
    registrationNumber: lift?.registrationNumber ?? "",
    kind: lift?.kind ?? null,
    stopsCount: lift && lift.stopsCount > 0 ? String(lift.stopsCount) : "",
    capacity: lift && lift.capacity > 0 ? String(lift.capacity) : "",
  };
}

export const LIFT_NUMBERS_INVALID =
  "Количество остановок и грузоподъемность должны быть целыми неотрицательными числами.";

/** Null when the draft may be saved, else the message that stops the save. */
export function validateLiftDraft(draft: Pick<LiftDraft, "stopsCount" | "capacity">): string | null {
  return isEmptyOrDigits(draft.stopsCount) && isEmptyOrDigits(draft.capacity) ? null : LIFT_NUMBERS_INVALID;
}

// ---- Machine rooms and key sets -------------------------------------------------------------

export const MACHINE_ROOM_KIND_LABELS: Record<MachineRoomKind, string> = {
  machine: "Машинное помещение",
  block: "Блочное помещение",
  mrl: "Без машинного помещения",
};

export const MACHINE_ROOM_KINDS: readonly MachineRoomKind[] = ["machine", "block", "mrl"];

export const KEY_SET_STATE_LABELS: Record<KeySetState, string> = {
  active: "В обороте",
  lost: "Утерян",
  retired: "Выведен из обращения",
};

export const KEY_SET_STATES: readonly KeySetState[] = ["active", "lost", "retired"];

export const KEY_SET_STATE_NOTE = "Состояние комплекта не закрывает выдачу. Утеря не оформляется возвратом.";

/** A set may be issued when it is in circulation and nobody holds it. */
export function isKeySetFree(set: Pick<KeySet, "state" | "issue">): boolean {
  return (set.state === undefined || set.state === "active") && !set.issue;
}

/** Rooms show the server's address in place of an empty label. */
export function machineRoomTitle(room: Pick<MachineRoom, "label" | "address">): string {
  return (room.label ?? "").trim() || room.address || "";
}

/** "Что открывает" is edited as one text split at commas. */
export function parseOpens(text: string): string[] {
  return text
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

// ---- Public pages ---------------------------------------------------------------------------

export function liftPublicUrl(base: string, token: string): string {
  return `${base.replace(/\/+$/, "")}/l/?t=${encodeURIComponent(token)}`;
}

export function objectPublicUrl(base: string, token: string): string {
  return `${base.replace(/\/+$/, "")}/o/?t=${encodeURIComponent(token)}`;
}
