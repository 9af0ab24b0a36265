import { Alert, Button, Checkbox, Input, Select, Space } from "../../../core/ui";
import { useRef, useState, type ChangeEvent } from "react";
import {
  MACHINE_ROOM_KINDS,
  MACHINE_ROOM_KIND_LABELS,
  type Lift,
  type MachineRoom,
  type MachineRoomKind,
  liftTitle,
} from "../model";
import { type MachineRoomsStore, type RoomDraft, roomDraftFrom, uploadRoomPhoto } from "../rooms";
import { failureText } from "../errors";
import { useDraftForm } from "./draftForm";

export interface RoomFormProps {
  store: MachineRoomsStore;
  /** The room being edited; null for a new one. */
  room: MachineRoom | null;
  /** Lifts of the object that the room may serve. */
  lifts: readonly Lift[];
  onSaved: (room: MachineRoom) => void;
  onCancel: () => void;
  /** Reports whether the form holds unsaved input. */
  onDirtyChange?: (dirty: boolean) => void;
  /** Sends a photo; the upload of the HTTP client by default. */
  upload?: (file: File) => Promise<unknown>;
}

export function RoomForm({ store, room, lifts, onSaved, onCancel, onDirtyChange, upload }: RoomFormProps) {
  const { draft, setDraft, change, save, saving, error, setError } = useDraftForm<RoomDraft, MachineRoom>(
    () => roomDraftFrom(room),
    (current) => store.saveRoom(room?.id ?? null, current),
    onSaved,
    onDirtyChange,
  );
  const [uploading, setUploading] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const toggleLift = (id: string, on: boolean) =>
    change({ liftIds: on ? [...draft.liftIds.filter((x) => x !== id), id] : draft.liftIds.filter((x) => x !== id) });

  const addPhotos = async (event: ChangeEvent<HTMLInputElement>) => {
    const files = Array.from(event.target.files ?? []);
    event.target.value = "";
    setUploading(true);
    setError("");
    try {
      // One by one, so the keys land in the order the files were chosen.
      for (const file of files) {
        const key = await uploadRoomPhoto(file, upload);
        setDraft((current) => ({ ...current, photos: [...current.photos, key] }));
        onDirtyChange?.(true);
      }
    } catch (caught) {
      setError(failureText(caught, ""));
    } finally {
      setUploading(false);
    }
  };

  return (
    <form
      className="room-form"
      aria-label={room ? "Помещение" : "Новое помещение"}
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <label>
        Название
        <Input value={draft.label} onChange={(e) => change({ label: e.target.value })} />
      </label>
      <label>
        Тип помещения
        <Select<MachineRoomKind>
          aria-label="Тип помещения"
          value={draft.kind}
          onChange={(kind) => change({ kind })}
          options={MACHINE_ROOM_KINDS.map((kind) => ({ value: kind, label: MACHINE_ROOM_KIND_LABELS[kind] }))}
        />
      </label>
      <label>
        Подъезд
        <Input value={draft.entrance} onChange={(e) => change({ entrance: e.target.value })} />
      </label>
      <label>
        Этаж
        <Input value={draft.floorLabel} onChange={(e) => change({ floorLabel: e.target.value })} />
      </label>
      <label>
        Уточнение адреса
        <Input value={draft.addressOverride} onChange={(e) => change({ addressOverride: e.target.value })} />
      </label>
      <label>
        Описание
        <Input.TextArea value={draft.note} onChange={(e) => change({ note: e.target.value })} />
      </label>
      <fieldset>
        <legend>Лифты</legend>
        {lifts.length === 0 ? <p>Лифты не добавлены.</p> : null}
        {lifts.map((lift) => (
          <div key={lift.id}>
            <Checkbox checked={draft.liftIds.includes(lift.id)} onChange={(e) => toggleLift(lift.id, e.target.checked)}>
              {liftTitle(lift)}
            </Checkbox>
          </div>
        ))}
      </fieldset>
      <fieldset>
        <legend>Фото</legend>
        <p>{draft.photos.length > 0 ? `Фото: ${draft.photos.length}` : "Фото не добавлены."}</p>
        <input
          ref={fileInput}
          type="file"
          accept="image/*"
          multiple
          hidden
          data-testid="room-photo-input"
          onChange={(event) => void addPhotos(event)}
        />
        <Button onClick={() => fileInput.current?.click()} loading={uploading}>
          Добавить фото
        </Button>
      </fieldset>
      {error ? <Alert type="error" title={error} showIcon /> : null}
      <Space>
        <Button type="primary" htmlType="submit" loading={saving} disabled={uploading}>
          Сохранить
        </Button>
        <Button onClick={onCancel} disabled={saving}>
          Отмена
        </Button>
      </Space>
    </form>
  );
}
