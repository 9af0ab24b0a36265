// "Редактировать лифт" / "Новый лифт": the fields of the lift input; a save failure keeps what
// was typed.
import { useState } from "react";
import { Alert, Button, Input, Modal, Select, useNotices } from "../../../core/ui";
import { LIFT_KIND_OPTIONS, liftDraftFrom, type Lift, type LiftDraft } from "../model";
import type { ObjectLiftsStore } from "../store";

export interface LiftDialogProps {
  store: ObjectLiftsStore;
  /** The lift being edited; null for a new one. */
  lift: Lift | null;
  open: boolean;
  onClose: () => void;
  onSaved?: (lift: Lift) => void;
}

const FIELDS: ReadonlyArray<{ key: keyof Omit<LiftDraft, "kind">; label: string; numeric?: boolean }> = [
  { key: "location", label: "Расположение" },
  { key: "entrance", label: "Подъезд" },
  { key: "modelName", label: "Модель" },
  { key: "factoryNumber", label: "Заводской номер" },
  { key: "registrationNumber", label: "Регистрационный номер" },
  { key: "stopsCount", label: "Остановок", numeric: true },
  { key: "capacity", label: "Грузоподъемность, кг", numeric: true },
];

export function LiftDialog(props: LiftDialogProps) {
  return (
    <Modal
      open={props.open}
      title={props.lift ? "Редактировать лифт" : "Новый лифт"}
      footer={null}
      destroyOnHidden
      onCancel={props.onClose}
    >
      {props.open ? <LiftForm {...props} /> : null}
    </Modal>
  );
}

function LiftForm({ store, lift, onClose, onSaved }: LiftDialogProps) {
  const notices = useNotices();
  const [draft, setDraft] = useState<LiftDraft>(() => liftDraftFrom(lift));
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);

  const save = async () => {
    setSaving(true);
    setError("");
    try {
      const saved = await store.saveLift(
        lift?.id ?? null,
        draft,
        (dialog) =>
          new Promise<boolean>((resolve) => {
            notices.modal.confirm({
              title: dialog.title,
              content: dialog.message,
              okText: dialog.confirmText,
              cancelText: "Отмена",
              onOk: () => resolve(true),
              onCancel: () => resolve(false),
            });
          }),
      );
      setSaving(false);
      if (saved) {
        onSaved?.(saved);
        onClose();
      }
    } catch (failure) {
      setSaving(false);
      setError(failure instanceof Error ? failure.message : String(failure));
    }
  };

  return (
    <form
      className="register-form"
      aria-label={lift ? "Редактировать лифт" : "Новый лифт"}
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      {FIELDS.map((field) => (
        <label key={field.key} className="register-field">
          <span>{field.label}</span>
          <Input
            aria-label={field.label}
            inputMode={field.numeric ? "numeric" : undefined}
            value={draft[field.key]}
            onChange={(event) => setDraft((d) => ({ ...d, [field.key]: event.target.value }))}
          />
        </label>
      ))}
      <label className="register-field">
        <span>Вид</span>
        <Select
          aria-label="Вид"
          value={draft.kind || ""}
          options={LIFT_KIND_OPTIONS.map((option) => ({ value: option.value ?? "", label: option.label }))}
          onChange={(value: string) =>
            setDraft((d) => ({ ...d, kind: value === "passenger" || value === "freight" ? value : null }))
          }
        />
      </label>
      {error ? <Alert type="error" showIcon title={error} /> : null}
      <div className="register-card-foot">
        <Button type="primary" htmlType="submit" loading={saving}>
          Сохранить
        </Button>
        <Button onClick={onClose} disabled={saving}>
          Отмена
        </Button>
      </div>
    </form>
  );
}
