// "Добавить несколько лифтов": by a pattern or from a pasted list, with the row checks, the
// preview, the footer and the duplicate confirmation. Input stays here until the page is left.
import { useMemo, useState } from "react";
import { Alert, Button, Input, InputNumber, Modal, Select, Table, Tabs, useNotices } from "../../../core/ui";
import { addLiftsConfirmed } from "../duplicates";
import { OBJECT_FAILURES, failureText } from "../errors";
import { LIFT_KIND_OPTIONS, liftKindLabel, type Lift, type LiftInput, type LiftKind } from "../model";
import { generateLifts } from "../lifts/bulk";
import {
  EXAMPLE_LIST,
  PATTERN_MAX,
  PATTERN_MIN,
  addLiftsButton,
  bulkFooter,
  listProblem,
  parseListRows,
  patternCountNote,
  type ListRow,
} from "./bulkRows";
import { duplicateConfirm } from "./dialogs";

export interface BulkDraft {
  mode: "pattern" | "list";
  count: number;
  template: string;
  modelName: string;
  kind: LiftKind | null;
  stopsCount: string;
  capacity: string;
  list: string;
}

export const EMPTY_BULK: BulkDraft = {
  mode: "pattern",
  count: 4,
  template: "Подъезд {n}",
  modelName: "",
  kind: null,
  stopsCount: "",
  capacity: "",
  list: "",
};

export function bulkHasInput(d: BulkDraft): boolean {
  return (
    d.list.trim() !== "" ||
    d.modelName.trim() !== "" ||
    d.stopsCount !== "" ||
    d.capacity !== "" ||
    d.count !== 4 ||
    d.template !== "Подъезд {n}" ||
    d.kind !== null
  );
}

export interface BulkLiftsDialogProps {
  objectId: string;
  open: boolean;
  draft: BulkDraft;
  onDraft: (d: BulkDraft) => void;
  onClose: () => void;
  onAdded: (lifts: Lift[]) => void;
}

function previewRows(d: BulkDraft): ListRow[] {
  if (d.mode === "list") return parseListRows(d.list);
  return generateLifts({ ...d, count: d.count }).map((lift, i) => ({ number: i + 1, lift, problem: null }));
}

export function BulkLiftsDialog(props: BulkLiftsDialogProps) {
  const { draft: d, onDraft } = props;
  const notices = useNotices();
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState("");
  const rows = useMemo(() => previewRows(d), [d]);
  const countNote = d.mode === "pattern" ? patternCountNote(d.count) : null;
  const problem = d.mode === "list" ? listProblem(rows) : null;
  const blocked =
    rows.length === 0 || !!problem || (d.mode === "pattern" && (d.count < PATTERN_MIN || d.count > PATTERN_MAX));
  const set = (patch: Partial<BulkDraft>) => onDraft({ ...d, ...patch });

  const add = async () => {
    setAdding(true);
    setError("");
    try {
      const lifts: LiftInput[] = rows.map((r) => r.lift);
      const created = await addLiftsConfirmed(props.objectId, lifts, duplicateConfirm(notices.modal));
      if (created) {
        props.onAdded(created);
        onDraft(EMPTY_BULK);
        props.onClose();
      }
    } catch (failure) {
      setError(failureText(failure, OBJECT_FAILURES.addLifts));
    } finally {
      setAdding(false);
    }
  };

  const close = () => {
    if (!bulkHasInput(d)) return props.onClose();
    notices.modal.confirm({
      title: "Закрыть без добавления?",
      content: "Введенные данные останутся в этом окне до ухода из раздела.",
      okText: "Закрыть",
      cancelText: "Отмена",
      onOk: () => props.onClose(),
    });
  };

  return (
    <Modal
      open={props.open}
      title="Добавить несколько лифтов"
      width={820}
      onCancel={close}
      footer={
        <div className="objects-ws__savebar">
          <span role="status">{bulkFooter({ adding, blocked, count: rows.length })}</span>
          <Button onClick={close}>Отмена</Button>
          <Button type="primary" disabled={blocked || adding} onClick={() => void add()}>
            {addLiftsButton(rows.length)}
          </Button>
        </div>
      }
    >
      <Tabs
        activeKey={d.mode}
        onChange={(key) => set({ mode: key as BulkDraft["mode"] })}
        items={[
          {
            key: "pattern",
            label: "По образцу",
            children: (
              <div className="objects-ws__form">
                <label className="objects-ws__field">
                  <span>Количество</span>
                  <InputNumber value={d.count} onChange={(v) => set({ count: Number(v ?? 0) })} />
                  {countNote ? <small className="objects-ws__problem">{countNote}</small> : null}
                </label>
                <label className="objects-ws__field">
                  <span>Расположение</span>
                  <Input value={d.template} onChange={(e) => set({ template: e.target.value })} />
                </label>
                <label className="objects-ws__field">
                  <span>Модель</span>
                  <Input value={d.modelName} onChange={(e) => set({ modelName: e.target.value })} />
                </label>
                <label className="objects-ws__field">
                  <span>Вид</span>
                  <Select
                    aria-label="Вид"
                    value={d.kind ?? ""}
                    options={LIFT_KIND_OPTIONS.map((o) => ({ value: o.value ?? "", label: o.label }))}
                    onChange={(v: string) => set({ kind: (v || null) as LiftKind | null })}
                  />
                </label>
                <label className="objects-ws__field">
                  <span>Остановок</span>
                  <Input value={d.stopsCount} onChange={(e) => set({ stopsCount: e.target.value })} />
                </label>
                <label className="objects-ws__field">
                  <span>Грузоподъемность, кг</span>
                  <InputNumber
                    step={10}
                    min={0}
                    value={d.capacity === "" ? null : Number(d.capacity)}
                    onChange={(v) => set({ capacity: v === null ? "" : String(v) })}
                  />
                </label>
                <p className="objects-ws__note">
                  Паспортные номера можно заполнить отдельно в каждом лифте после добавления.
                </p>
              </div>
            ),
          },
          {
            key: "list",
            label: "Из списка",
            children: (
              <div className="objects-ws__form">
                <Input.TextArea
                  aria-label="Список лифтов"
                  rows={6}
                  value={d.list}
                  placeholder={EXAMPLE_LIST}
                  onChange={(e) => set({ list: e.target.value })}
                />
                <Button
                  type="link"
                  onClick={() => set({ list: (d.list.trim() ? d.list.replace(/\s*$/, "\n") : "") + EXAMPLE_LIST })}
                >
                  Добавить пример в список
                </Button>
                {problem ? <Alert type="warning" message={problem} /> : null}
              </div>
            ),
          },
        ]}
      />
      {error ? <Alert type="error" message={error} showIcon /> : null}
      <Table<ListRow>
        size="small"
        rowKey="number"
        pagination={false}
        dataSource={rows}
        scroll={{ y: 260 }}
        columns={[
          { key: "n", title: "№", render: (_: unknown, r) => r.number, width: 48 },
          {
            key: "place",
            title: "Место",
            render: (_: unknown, r) => (
              <div>
                {r.lift.location ?? "—"}
                {r.lift.entrance ? <small> · подъезд {r.lift.entrance}</small> : null}
                {r.problem ? <div className="objects-ws__problem">{r.problem}</div> : null}
              </div>
            ),
          },
          { key: "model", title: "Модель", render: (_: unknown, r) => r.lift.modelName ?? "Не указана" },
          {
            key: "numbers",
            title: "Номера",
            render: (_: unknown, r) => (
              <div>
                {r.lift.factoryNumber ? `Зав. № ${r.lift.factoryNumber}` : "Без заводского номера"}
                {r.lift.registrationNumber ? <div>{r.lift.registrationNumber}</div> : null}
              </div>
            ),
          },
          {
            key: "kind",
            title: "Вид",
            render: (_: unknown, r) =>
              [
                r.lift.kind ? liftKindLabel(r.lift.kind) : "Вид не указан",
                r.lift.stopsCount ? `${r.lift.stopsCount} ост.` : "",
                r.lift.capacity ? `${r.lift.capacity} кг` : "",
              ]
                .filter(Boolean)
                .join(" · "),
          },
        ]}
      />
    </Modal>
  );
}
