// Creating houses and lifts when the server reports that they may already exist: the server
// refuses with 409 and the user decides whether to create them anyway.
import { ApiError } from "../../core/api";
import { objectsApi, type ObjectCreateBody } from "./api";
import type { Lift, LiftInput, ServiceObject } from "./model";

export interface LiftDuplicate {
  index: number;
  number: string;
  existingObjectTitle?: string | null;
}

export interface HouseDuplicate {
  id: string;
  title: string;
  address: string | null;
}

/** What the screen shows; the promise settles with the user's choice. */
export interface DuplicateDialog {
  title: string;
  message: string;
  confirmText: string;
}

function errorData(error: unknown, code: string): Record<string, unknown> | null {
  if (!(error instanceof ApiError) || error.status !== 409 || error.code !== code) return null;
  const data = error.data;
  return data && typeof data === "object" ? (data as Record<string, unknown>) : null;
}

/** The duplicates of a "duplicate_lift" refusal; null for anything else, an empty list included. */
export function liftDuplicatesOf(error: unknown): LiftDuplicate[] | null {
  const list = errorData(error, "duplicate_lift")?.duplicates;
  return Array.isArray(list) && list.length > 0 ? (list as LiftDuplicate[]) : null;
}

export function houseDuplicateOf(error: unknown): HouseDuplicate | null {
  const existing = errorData(error, "duplicate_house")?.existing;
  return existing && typeof existing === "object" ? (existing as HouseDuplicate) : null;
}

export function liftDuplicateSentence(entry: LiftDuplicate): string {
  return entry.existingObjectTitle
    ? `Лифт с номером ${entry.number} уже есть в «${entry.existingObjectTitle}»`
    : `Номер ${entry.number} повторяется в этом списке`;
}

export function liftDuplicateDialog(duplicates: readonly LiftDuplicate[]): DuplicateDialog {
  const shown = duplicates.slice(0, 3).map(liftDuplicateSentence).join(". ");
  const rest = duplicates.length - 3;
  const message = `${shown}.${rest > 0 ? ` И еще ${rest}.` : ""} Все равно создать?`;
  return {
    title: duplicates.length === 1 ? "Такой лифт уже есть" : "Такие лифты уже есть",
    message,
    confirmText: "Добавить повторно",
  };
}

export function houseDuplicateDialog(existing: HouseDuplicate): DuplicateDialog {
  return {
    title: "Такой дом уже есть",
    message: `Такой дом уже есть: «${existing.title}». Все равно создать?`,
    confirmText: "Создать",
  };
}

export type ConfirmLiftDuplicates = (dialog: DuplicateDialog, duplicates: LiftDuplicate[]) => Promise<boolean>;

/** Created lifts, or null when the user declined to repeat the numbers. */
export async function addLiftsConfirmed(
  objectId: string,
  lifts: LiftInput[],
  confirm: ConfirmLiftDuplicates,
): Promise<Lift[] | null> {
  try {
    return await objectsApi.addLifts(objectId, lifts);
  } catch (error) {
    const duplicates = liftDuplicatesOf(error);
    if (!duplicates) throw error;
    if (!(await confirm(liftDuplicateDialog(duplicates), duplicates))) return null;
    return objectsApi.addLifts(objectId, lifts, true);
  }
}

/** The choice in the house dialog: create anyway, open the existing house, or neither. */
export type HouseChoice = "create" | "open" | "cancel";

export type ConfirmHouseDuplicate = (dialog: DuplicateDialog, existing: HouseDuplicate) => Promise<HouseChoice>;

export type CreateObjectResult =
  { kind: "created"; object: ServiceObject } | { kind: "open"; existing: HouseDuplicate } | { kind: "cancelled" };

export async function createObjectConfirmed(
  body: ObjectCreateBody,
  confirm: ConfirmHouseDuplicate,
): Promise<CreateObjectResult> {
  const { allowDuplicate: _ignored, ...first } = body;
  try {
    return { kind: "created", object: await objectsApi.create(first) };
  } catch (error) {
    const existing = houseDuplicateOf(error);
    if (!existing) throw error;
    const choice = await confirm(houseDuplicateDialog(existing), existing);
    if (choice === "open") return { kind: "open", existing };
    if (choice !== "create") return { kind: "cancelled" };
    return { kind: "created", object: await objectsApi.create({ ...first, allowDuplicate: true }) };
  }
}

function lowerFirst(text: string): string {
  return text.charAt(0).toLowerCase() + text.slice(1);
}

/**
 * The import does not ask: it drops the lifts the server named and sends the rest once more.
 * Each dropped lift is reported with the dialog's sentence, starting in lower case so that it
 * reads inside the import's report line; the numbers and titles stay as they are.
 */
export async function addLiftsSkippingDuplicates(
  objectId: string,
  lifts: LiftInput[],
): Promise<{ created: Lift[]; skipped: Array<{ index: number; reason: string }> }> {
  try {
    return { created: await objectsApi.addLifts(objectId, lifts), skipped: [] };
  } catch (error) {
    const duplicates = liftDuplicatesOf(error);
    if (!duplicates) throw error;
    const dropped = new Set(duplicates.map((entry) => entry.index));
    const skipped = duplicates.map((entry) => ({
      index: entry.index,
      reason: lowerFirst(liftDuplicateSentence(entry)),
    }));
    const rest = lifts.filter((_, index) => !dropped.has(index));
    const created = rest.length > 0 ? await objectsApi.addLifts(objectId, rest) : [];
    return { created, skipped };
  }
}
