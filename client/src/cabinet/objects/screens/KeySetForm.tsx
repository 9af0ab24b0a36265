import { Alert, Button, Input, Select, Space } from "../../../core/ui";
import { useDraftForm } from "./draftForm";
import { KEY_SET_STATES, KEY_SET_STATE_LABELS, KEY_SET_STATE_NOTE, type KeySet, type KeySetState } from "../model";
import { type KeySetDraft, type MachineRoomsStore, keySetDraftFrom } from "../rooms";

export interface KeySetFormProps {
  /** The store whose open room receives a new set. */
  store: MachineRoomsStore;
  /** The set being edited; null for a new one in the open room. */
  keySet: KeySet | null;
  onSaved: (set: KeySet) => void;
  onCancel: () => void;
  onDirtyChange?: (dirty: boolean) => void;
}

export function KeySetForm({ store, keySet, onSaved, onCancel, onDirtyChange }: KeySetFormProps) {
  const { draft, change, save, saving, error } = useDraftForm<KeySetDraft, KeySet>(
    () => keySetDraftFrom(keySet),
    (current) => store.saveKeySet(keySet?.id ?? null, current),
    onSaved,
    onDirtyChange,
  );

  return (
    <form
      className="key-set-form"
      aria-label={keySet ? "Комплект ключей" : "Новый комплект ключей"}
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
        Количество ключей
        <Input
          inputMode="numeric"
          value={draft.keysCount}
          // Whole numbers from 1 only; other keystrokes are not taken.
          onChange={(e) => {
            const value = e.target.value.replace(/\D/g, "");
            change({ keysCount: value === "" || Number(value) >= 1 ? value : "1" });
          }}
        />
      </label>
      <label>
        Что открывает
        <Input value={draft.opens} placeholder="Через запятую" onChange={(e) => change({ opens: e.target.value })} />
      </label>
      <label>
        Где хранится
        <Input value={draft.storage} onChange={(e) => change({ storage: e.target.value })} />
      </label>
      <label>
        Состояние
        <Select<KeySetState>
          aria-label="Состояние"
          value={draft.state}
          onChange={(state) => change({ state })}
          options={KEY_SET_STATES.map((state) => ({ value: state, label: KEY_SET_STATE_LABELS[state] }))}
        />
      </label>
      <p className="key-set-form-note">{KEY_SET_STATE_NOTE}</p>
      {error ? <Alert type="error" title={error} showIcon /> : null}
      <Space>
        <Button type="primary" htmlType="submit" loading={saving}>
          Сохранить
        </Button>
        <Button onClick={onCancel} disabled={saving}>
          Отмена
        </Button>
      </Space>
    </form>
  );
}
