// The inline lift editor of "Структура и лифты": place, passport and characteristics, with the
// footer state, save, delete and the lift's order menu.
import { useEffect, useState } from "react";
import { Alert, Button, Dropdown, Input, Select } from "../../../core/ui";
import { LIFT_KIND_OPTIONS, liftDraftFrom, type Lift, type LiftDraft } from "../model";

export type LiftEditorState = "idle" | "saving" | "dirty" | "saved" | "added";

export function liftFooterText(state: LiftEditorState): string {
  switch (state) {
    case "saving":
      return "Сохранение…";
    case "dirty":
      return "Изменения лифта не сохранены";
    case "saved":
      return "Изменения лифта сохранены";
    case "added":
      return "Лифт добавлен";
    default:
      return "Данные лифта сохранены";
  }
}

function same(a: LiftDraft, b: LiftDraft): boolean {
  return (Object.keys(a) as Array<keyof LiftDraft>).every((k) => (a[k] ?? "") === (b[k] ?? ""));
}

export interface LiftEditorProps {
  lift: Lift | null;
  /** Prefilled entrance of a new lift. */
  entrance: string;
  mayEdit: boolean;
  mayDelete: boolean;
  mayMove: boolean;
  onDirty: (dirty: boolean) => void;
  onSave: (draft: LiftDraft) => Promise<{ saved: Lift | null; error: string }>;
  onDelete: (lift: Lift) => void;
  onMove: (lift: Lift, delta: -1 | 1) => void;
}

export function LiftEditor(props: LiftEditorProps) {
  const initial = (): LiftDraft => ({
    ...liftDraftFrom(props.lift),
    ...(props.lift ? {} : { entrance: props.entrance }),
  });
  const [base, setBase] = useState<LiftDraft>(initial);
  const [draft, setDraft] = useState<LiftDraft>(initial);
  const [state, setState] = useState<LiftEditorState>("idle");
  const [error, setError] = useState("");
  const dirty = !same(base, draft);
  const liftId = props.lift?.id ?? null;

  useEffect(() => {
    const fresh = initial();
    setBase(fresh);
    setDraft(fresh);
    setError("");
    // A different lift (or a new one) resets the editor; saving brings its own record.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [liftId, props.entrance]);

  const { onDirty } = props;
  useEffect(() => onDirty(dirty), [dirty, onDirty]);

  const set = (patch: Partial<LiftDraft>) => {
    setDraft((d) => ({ ...d, ...patch }));
    setState("dirty");
  };

  const save = async () => {
    setState("saving");
    setError("");
    const { saved, error: failure } = await props.onSave(draft);
    if (saved) {
      const fresh = liftDraftFrom(saved);
      setBase(fresh);
      setDraft(fresh);
      setState(props.lift ? "saved" : "added");
    } else {
      setState("dirty");
      setError(failure);
    }
  };

  const disabled = !props.mayEdit;
  const field = (label: string, key: keyof LiftDraft) => (
    <label className="objects-ws__field">
      <span>{label}</span>
      <Input value={String(draft[key] ?? "")} disabled={disabled} onChange={(e) => set({ [key]: e.target.value })} />
    </label>
  );

  return (
    <div className="objects-ws__lift-editor" aria-label={props.lift ? "Лифт" : "Новый лифт"}>
      <fieldset>
        <legend>Место в объекте</legend>
        {field("Расположение", "location")}
        {field("Подъезд", "entrance")}
      </fieldset>
      <fieldset>
        <legend>Паспорт оборудования</legend>
        {field("Модель", "modelName")}
        {field("Заводской номер", "factoryNumber")}
        {field("Регистрационный номер", "registrationNumber")}
      </fieldset>
      <fieldset>
        <legend>Характеристики</legend>
        <label className="objects-ws__field">
          <span>Вид</span>
          <Select
            aria-label="Вид"
            disabled={disabled}
            value={draft.kind || ""}
            options={LIFT_KIND_OPTIONS.map((o) => ({ value: o.value ?? "", label: o.label }))}
            onChange={(value: string) => set({ kind: (value || null) as LiftDraft["kind"] })}
          />
        </label>
        {field("Остановок", "stopsCount")}
        {field("Грузоподъемность, кг", "capacity")}
      </fieldset>
      {error ? <Alert type="error" message={error} showIcon /> : null}
      <div className="objects-ws__savebar">
        <span role="status">
          {props.lift || state === "added" || dirty
            ? liftFooterText(dirty ? (state === "saving" ? "saving" : "dirty") : state)
            : ""}
        </span>
        {props.lift && props.mayMove ? (
          <Dropdown
            menu={{
              items: [
                { key: "up", label: "Переместить выше" },
                { key: "down", label: "Переместить ниже" },
              ],
              onClick: ({ key }) => props.lift && props.onMove(props.lift, key === "up" ? -1 : 1),
            }}
          >
            <Button>Порядок лифта</Button>
          </Dropdown>
        ) : null}
        {props.lift && props.mayDelete ? (
          <Button danger onClick={() => props.lift && props.onDelete(props.lift)}>
            Удалить лифт
          </Button>
        ) : null}
        <Button type="primary" disabled={disabled || !dirty || state === "saving"} onClick={() => void save()}>
          {props.lift ? "Сохранить лифт" : "Добавить лифт"}
        </Button>
      </div>
    </div>
  );
}
