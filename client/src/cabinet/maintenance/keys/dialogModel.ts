// The issue dialog's rules: initial values, the room and set choices, the checks in their order
// and the issue body sent to the server.
import type { KeySet, MachineRoom } from "../../objects";
import type { KeyIssue } from "./model";

export type HolderMode = "employee" | "other";

export interface IssueDraft {
  objectId: string | null;
  machineRoomId: string | null;
  keySetId: string | null;
  room: string;
  holderMode: HolderMode;
  holderUserId: string | null;
  holderName: string;
  holderOrg: string;
  holderPosition: string;
  note: string;
}

export function initialDraft(record: KeyIssue | null, presetObjectId: string | null): IssueDraft {
  if (!record) {
    return {
      objectId: presetObjectId,
      machineRoomId: null,
      keySetId: null,
      room: "",
      holderMode: "employee",
      holderUserId: null,
      holderName: "",
      holderOrg: "",
      holderPosition: "",
      note: "",
    };
  }
  return {
    objectId: record.objectId,
    machineRoomId: record.machineRoomId ?? null,
    keySetId: record.keySetId ?? null,
    room: record.room ?? "",
    holderMode: record.holderUserId ? "employee" : "other",
    holderUserId: record.holderUserId ?? null,
    holderName: record.holderName ?? "",
    holderOrg: record.holderOrg ?? "",
    holderPosition: record.holderPosition ?? "",
    note: record.note ?? "",
  };
}

export interface Choice {
  value: string;
  label: string;
}

/** Rooms labelled by address, else label; when editing, the record's own room is kept on offer. */
export function roomChoices(rooms: readonly MachineRoom[], record: KeyIssue | null): Choice[] {
  const out = rooms.map((r) => ({
    value: r.id,
    label: (r.address ?? "").trim() || (r.label ?? "").trim() || "Помещение",
  }));
  if (record?.machineRoomId && !out.some((c) => c.value === record.machineRoomId)) {
    out.push({
      value: record.machineRoomId,
      label: (record.machineRoom ?? "").trim() || (record.room ?? "").trim() || "Текущее помещение",
    });
  }
  return out;
}

/** Sets in circulation that are free (or held by the edited record); its own set stays on offer. */
export function freeSets(sets: readonly KeySet[], record: KeyIssue | null): Choice[] {
  const out = sets
    .filter((s) => (s.state === undefined || s.state === "active") && (!s.issue || s.issue.id === record?.id))
    .map((s) => ({ value: s.id, label: s.label }));
  if (record?.keySetId && !out.some((c) => c.value === record.keySetId)) {
    out.push({ value: record.keySetId, label: (record.keySetLabel ?? "").trim() || "Текущий комплект" });
  }
  return out;
}

export interface CheckContext {
  editing: boolean;
  /** Rooms of the chosen object as loaded (empty: the object has none). */
  rooms: readonly unknown[];
  /** The free sets offered for the chosen room. */
  sets: readonly Choice[];
  /** The chosen employee's name (new issue, employee mode). */
  employeeName: string | null;
}

export function holderNameOf(draft: IssueDraft, ctx: Pick<CheckContext, "editing" | "employeeName">): string {
  if (!ctx.editing && draft.holderMode === "employee") return (ctx.employeeName ?? "").trim();
  return draft.holderName.trim();
}

/** The first failed check's text, in the order the dialog checks them; null when all pass. */
export function checkDraft(draft: IssueDraft, ctx: CheckContext): string | null {
  if (!draft.objectId) return "Выберите объект.";
  if (!holderNameOf(draft, ctx)) {
    return !ctx.editing && draft.holderMode === "employee" ? "Выберите сотрудника." : "Укажите Ф.И.О. получателя.";
  }
  if (!ctx.editing && ctx.rooms.length > 0 && !draft.machineRoomId) return "Выберите машинное помещение.";
  if (!ctx.editing && draft.machineRoomId && (!draft.keySetId || !ctx.sets.some((s) => s.value === draft.keySetId))) {
    return "Выберите свободный комплект в обороте.";
  }
  return null;
}

export function issueBody(
  draft: IssueDraft,
  ctx: Pick<CheckContext, "editing" | "employeeName">,
  record: KeyIssue | null,
): Record<string, unknown> {
  const body: Record<string, unknown> = { objectId: draft.objectId };
  if (draft.room.trim()) body.room = draft.room;
  if (draft.machineRoomId) body.machineRoomId = draft.machineRoomId;
  if (draft.keySetId) body.keySetId = draft.keySetId;
  if (!ctx.editing && draft.holderMode === "employee" && draft.holderUserId) body.holderUserId = draft.holderUserId;
  else if (ctx.editing && record?.holderUserId) body.holderUserId = record.holderUserId;
  body.holderName = holderNameOf(draft, ctx);
  body.holderOrg = draft.holderOrg;
  body.holderPosition = draft.holderPosition;
  body.note = draft.note;
  return body;
}
