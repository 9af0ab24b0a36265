// Machine rooms and key sets of one object: the room list, the open room, and saving both forms.
import { uploadFile } from "../../core/api";
import { ObservableStore } from "../../core/store";
import { machineRoomsApi, type KeySetBody, type MachineRoomBody } from "./api";
import { OBJECT_FAILURES, RegisterError, failureText, isAbortError } from "./errors";
import { type KeySet, type KeySetState, type MachineRoom, type MachineRoomKind, parseOpens } from "./model";
import { Generation } from "../../core/store";

export const ROOM_LABEL_REQUIRED = "Укажите название помещения.";
export const KEY_SET_LABEL_REQUIRED = "Укажите название комплекта.";
export const ROOM_PHOTO_FAILED = "Не удалось загрузить фото. Повторите.";

/** The room form as typed. */
export interface RoomDraft {
  label: string;
  kind: MachineRoomKind;
  entrance: string;
  floorLabel: string;
  addressOverride: string;
  note: string;
  photos: string[];
  liftIds: string[];
}

/** The key-set form as typed. */
export interface KeySetDraft {
  label: string;
  keysCount: string;
  opens: string;
  storage: string;
  state: KeySetState;
}

export function roomDraftFrom(room: MachineRoom | null): RoomDraft {
  return {
    label: room?.label ?? "",
    kind: room?.kind ?? "machine",
    entrance: room?.entrance ?? "",
    floorLabel: room?.floorLabel ?? "",
    addressOverride: room?.addressOverride ?? "",
    note: room?.note ?? "",
    photos: [...(room?.photos ?? [])],
    liftIds: (room?.lifts ?? []).map((lift) => lift.id),
  };
}

export function keySetDraftFrom(set: KeySet | null): KeySetDraft {
  return {
    label: set?.label ?? "",
    keysCount: String(set?.keysCount ?? 1),
    opens: (set?.opens ?? []).join(", "),
    storage: set?.storage ?? "",
    state: set?.state ?? "active",
  };
}

function textOrNull(value: string): string | null {
  const text = value.trim();
  return text === "" ? null : text;
}

export function roomBody(draft: RoomDraft): MachineRoomBody {
  return {
    label: draft.label.trim(),
    kind: draft.kind,
    entrance: textOrNull(draft.entrance),
    floorLabel: textOrNull(draft.floorLabel),
    addressOverride: textOrNull(draft.addressOverride),
    note: textOrNull(draft.note),
    photos: [...draft.photos],
    liftIds: [...draft.liftIds],
  };
}

/** "Количество ключей" takes whole numbers from 1; anything else counts as 1. */
export function keysCountOf(text: string): number {
  const value = text.trim();
  return /^\d+$/.test(value) && Number(value) >= 1 ? Number(value) : 1;
}

export function keySetBody(draft: KeySetDraft): KeySetBody {
  return {
    label: draft.label.trim(),
    keysCount: keysCountOf(draft.keysCount),
    opens: parseOpens(draft.opens),
    storage: draft.storage.trim(),
    state: draft.state,
  };
}

/** The key to keep for an uploaded room photo. */
export function uploadedRoomPhotoKey(answer: unknown): string | null {
  if (!answer || typeof answer !== "object") return null;
  const record = answer as Record<string, unknown>;
  for (const field of ["fileKey", "key", "url"]) {
    const value = record[field];
    if (typeof value === "string" && value !== "") return value;
  }
  return null;
}

export async function uploadRoomPhoto(
  file: File,
  upload: (file: File) => Promise<unknown> = (chosen) => uploadFile(chosen, "object"),
): Promise<string> {
  let answer: unknown;
  try {
    answer = await upload(file);
  } catch (error) {
    throw new RegisterError(failureText(error, ROOM_PHOTO_FAILED));
  }
  const key = uploadedRoomPhotoKey(answer);
  if (!key) throw new RegisterError(ROOM_PHOTO_FAILED);
  return key;
}

export interface RoomsState {
  rooms: MachineRoom[];
  loaded: boolean;
  error: string;
  openRoom: MachineRoom | null;
  openError: string;
}

export class MachineRoomsStore extends ObservableStore<RoomsState> {
  private readonly listLoads = new Generation();
  private readonly roomLoads = new Generation();

  constructor(readonly objectId: string) {
    super({ rooms: [], loaded: false, error: "", openRoom: null, openError: "" });
  }

  async loadRooms(signal?: AbortSignal): Promise<void> {
    const token = this.listLoads.next();
    try {
      const rooms = await machineRoomsApi.listByObject(this.objectId, signal);
      if (this.listLoads.isCurrent(token)) this.setState({ rooms, loaded: true, error: "" });
    } catch (error) {
      if (!this.listLoads.isCurrent(token) || isAbortError(error)) return;
      this.setState({ error: failureText(error, OBJECT_FAILURES.roomList) });
    }
  }

  async openRoomById(id: string, signal?: AbortSignal): Promise<void> {
    const token = this.roomLoads.next();
    try {
      const room = await machineRoomsApi.get(id, signal);
      if (this.roomLoads.isCurrent(token)) this.setState({ openRoom: room, openError: "" });
    } catch (error) {
      if (!this.roomLoads.isCurrent(token) || isAbortError(error)) return;
      this.setState({ openError: failureText(error, OBJECT_FAILURES.room) });
    }
  }

  closeRoom(): void {
    this.roomLoads.next();
    this.setState({ openRoom: null, openError: "" });
  }

  /**
   * Creates or updates a room, then stores its lifts (an empty choice included) and opens it.
   * Throws a `RegisterError` with the text to show; the form stays open then.
   */
  async saveRoom(roomId: string | null, draft: RoomDraft): Promise<MachineRoom> {
    const body = roomBody(draft);
    if (!body.label) throw new RegisterError(ROOM_LABEL_REQUIRED);
    let saved: MachineRoom;
    try {
      saved = roomId ? await machineRoomsApi.update(roomId, body) : await machineRoomsApi.create(this.objectId, body);
      await machineRoomsApi.setLifts(saved.id, body.liftIds);
    } catch (error) {
      throw new RegisterError(failureText(error, OBJECT_FAILURES.saveRoomOrKeySet));
    }
    await Promise.all([this.loadRooms(), this.openRoomById(saved.id)]);
    return saved;
  }

  /** Creates a key set in the open room, or updates one. */
  async saveKeySet(keySetId: string | null, draft: KeySetDraft): Promise<KeySet> {
    const body = keySetBody(draft);
    if (!body.label) throw new RegisterError(KEY_SET_LABEL_REQUIRED);
    const room = this.getState().openRoom;
    if (!keySetId && !room) throw new RegisterError(OBJECT_FAILURES.saveRoomOrKeySet);
    let saved: KeySet;
    try {
      saved = keySetId
        ? await machineRoomsApi.updateKeySet(keySetId, body)
        : await machineRoomsApi.createKeySet(room!.id, body);
    } catch (error) {
      throw new RegisterError(failureText(error, OBJECT_FAILURES.saveRoomOrKeySet));
    }
    await Promise.all([this.loadRooms(), room ? this.openRoomById(room.id) : Promise.resolve()]);
    return saved;
  }
}
