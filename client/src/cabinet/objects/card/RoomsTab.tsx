// "Помещения" of the object card: machine rooms and their key sets with the state of each set's
// issue; with "objects.room.manage" rooms and sets are added and edited here.
import { useEffect, useMemo, useState } from "react";
import { useStore } from "../../../core/store";
import { Alert, Button, Modal, Tag } from "../../../core/ui";
import {
  KEY_SET_STATE_LABELS,
  MACHINE_ROOM_KIND_LABELS,
  machineRoomTitle,
  type KeySet,
  type Lift,
  type MachineRoom,
} from "../model";
import { MachineRoomsStore } from "../rooms";
import { KeySetForm } from "../screens/KeySetForm";
import { RoomForm } from "../screens/RoomForm";
import { useRegisterRights } from "./shared";

export function issueText(set: Pick<KeySet, "issue">): string {
  if (!set.issue) return "Открытой выдачи нет";
  return set.issue.overdue ? "Выдача просрочена" : "На руках";
}

type Editing = { kind: "room"; room: MachineRoom | null } | { kind: "set"; set: KeySet | null } | null;

export function RoomsTab({
  objectId,
  lifts,
  navigate,
}: {
  objectId: string;
  lifts: readonly Lift[];
  navigate: (address: string) => void;
}) {
  const store = useMemo(() => new MachineRoomsStore(objectId), [objectId]);
  const rooms = useStore(store, (s) => s.rooms);
  const loaded = useStore(store, (s) => s.loaded);
  const error = useStore(store, (s) => s.error);
  const openRoom = useStore(store, (s) => s.openRoom);
  const openError = useStore(store, (s) => s.openError);
  const rights = useRegisterRights();
  const manage = rights.may("objects.room.manage");
  const [editing, setEditing] = useState<Editing>(null);

  useEffect(() => {
    const abort = new AbortController();
    void store.loadRooms(abort.signal);
    return () => abort.abort();
  }, [store]);

  return (
    <div className="register-rooms">
      {rights.has("keys.view") ? (
        <a
          href={`/cabinet/keys/?object=${encodeURIComponent(objectId)}`}
          onClick={(event) => {
            event.preventDefault();
            navigate(`/cabinet/keys/?object=${encodeURIComponent(objectId)}`);
          }}
        >
          Выдачи ключей
        </a>
      ) : null}
      {error ? (
        <Alert
          type="error"
          showIcon
          title={error}
          action={<Button onClick={() => void store.loadRooms()}>Повторить</Button>}
        />
      ) : null}
      {manage ? <Button onClick={() => setEditing({ kind: "room", room: null })}>Добавить помещение</Button> : null}
      {loaded && rooms.length === 0 ? <p className="register-empty">Помещения не добавлены.</p> : null}
      <ul className="register-list">
        {rooms.map((room) => (
          <li key={room.id}>
            <button
              type="button"
              className={openRoom?.id === room.id ? "register-item register-item--on" : "register-item"}
              onClick={() => void store.openRoomById(room.id)}
            >
              <span className="register-item-title">{machineRoomTitle(room)}</span>
              <span className="register-item-sub">
                {MACHINE_ROOM_KIND_LABELS[room.kind] ?? ""}
                {(room.keySetsCount ?? 0) === 0 ? " · Комплектов ключей нет" : ` · Комплектов: ${room.keySetsCount}`}
              </span>
            </button>
          </li>
        ))}
      </ul>
      {openError ? <Alert type="error" showIcon title={openError} /> : null}
      {openRoom ? (
        <section className="register-room" aria-label={`Помещение ${machineRoomTitle(openRoom)}`}>
          <div className="register-row-head">
            <strong>{machineRoomTitle(openRoom)}</strong>
            {manage ? (
              <span>
                <Button size="small" onClick={() => setEditing({ kind: "room", room: openRoom })}>
                  Изменить помещение
                </Button>{" "}
                <Button size="small" onClick={() => setEditing({ kind: "set", set: null })}>
                  Добавить комплект
                </Button>
              </span>
            ) : null}
          </div>
          {(openRoom.keySets ?? []).length === 0 ? <p className="register-empty">Комплекты не добавлены.</p> : null}
          <ul className="register-list">
            {(openRoom.keySets ?? []).map((set) => (
              <li key={set.id} className="register-keyset">
                <span className="register-item-title">{set.label}</span>
                <Tag>{KEY_SET_STATE_LABELS[set.state ?? "active"]}</Tag>
                <Tag color={set.issue ? (set.issue.overdue ? "red" : "orange") : "default"}>{issueText(set)}</Tag>
                {manage ? (
                  <Button size="small" type="link" onClick={() => setEditing({ kind: "set", set })}>
                    Изменить
                  </Button>
                ) : null}
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <Modal
        open={editing !== null}
        footer={null}
        destroyOnHidden
        onCancel={() => setEditing(null)}
        title={
          editing?.kind === "room"
            ? editing.room
              ? "Помещение"
              : "Новое помещение"
            : editing?.set
              ? "Комплект ключей"
              : "Новый комплект ключей"
        }
      >
        {editing?.kind === "room" ? (
          <RoomForm
            store={store}
            room={editing.room}
            lifts={lifts}
            onSaved={() => setEditing(null)}
            onCancel={() => setEditing(null)}
          />
        ) : editing?.kind === "set" ? (
          <KeySetForm
            store={store}
            keySet={editing.set}
            onSaved={() => setEditing(null)}
            onCancel={() => setEditing(null)}
          />
        ) : null}
      </Modal>
    </div>
  );
}
