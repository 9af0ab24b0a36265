// "Приостановить работы" and "Нужен ремонт": the reasons of a pause, or the kind and fault of a repair.
import { useState } from "react";
import { Alert, Checkbox, Input, Modal, Radio, Select } from "../../../core/ui";
import {
  PAUSE_REASONS,
  REPAIR_KIND_OPTIONS,
  pauseParagraph,
  repairButton,
  repairParagraph,
  type ChangeInput,
  type PauseReason,
  type RepairType,
} from "../lifecycle";

export interface PauseRepairDialogProps {
  open: boolean;
  offerRepair: boolean;
  busy: boolean;
  error: string;
  onCancel: () => void;
  onSubmit: (mode: "pause" | "repair", input: ChangeInput) => void;
}

export function PauseRepairDialog({ open, offerRepair, busy, error, onCancel, onSubmit }: PauseRepairDialogProps) {
  const [mode, setMode] = useState<"pause" | "repair">("pause");
  const [reasons, setReasons] = useState<Set<PauseReason>>(new Set());
  const [other, setOther] = useState("");
  const [kind, setKind] = useState<RepairType>("repair");
  const [fault, setFault] = useState("");
  const [stopped, setStopped] = useState(true);
  const [parts, setParts] = useState(false);

  const pauseReady = pauseParagraph(reasons, other) !== null;
  const repair = { kind, fault, liftStopped: stopped, partsAwaited: parts };
  const repairReady = repairParagraph(repair) !== null;
  const toggle = (code: PauseReason, on: boolean) => {
    const next = new Set(reasons);
    if (on) next.add(code);
    else next.delete(code);
    setReasons(next);
  };

  return (
    <Modal
      open={open}
      title={mode === "pause" ? "Приостановить работы" : "Нужен ремонт"}
      okText={mode === "pause" ? "Приостановить работы" : repairButton(kind)}
      cancelText="Отмена"
      okButtonProps={{ disabled: mode === "pause" ? !pauseReady : !repairReady, loading: busy }}
      onCancel={onCancel}
      onOk={() => onSubmit(mode, mode === "pause" ? { pause: { reasons, other } } : { repair })}
      destroyOnHidden
    >
      {offerRepair ? (
        <Radio.Group value={mode} onChange={(e) => setMode(e.target.value)} style={{ marginBottom: 12 }}>
          <Radio.Button value="pause">Приостановить</Radio.Button>
          <Radio.Button value="repair">Нужен ремонт</Radio.Button>
        </Radio.Group>
      ) : null}
      {mode === "pause" ? (
        <div className="ticket-pause">
          {PAUSE_REASONS.map((r) => (
            <div key={r.code}>
              <Checkbox checked={reasons.has(r.code)} onChange={(e) => toggle(r.code, e.target.checked)}>
                {r.label}
              </Checkbox>
            </div>
          ))}
          {reasons.has("other") ? (
            <label className="ticket-field">
              Причина
              <Input aria-label="Причина" value={other} onChange={(e) => setOther(e.target.value)} />
            </label>
          ) : null}
        </div>
      ) : (
        <div className="ticket-repair">
          <label className="ticket-field">
            Вид ремонта
            <Select aria-label="Вид ремонта" value={kind} options={REPAIR_KIND_OPTIONS} onChange={(v) => setKind(v)} />
          </label>
          <label className="ticket-field">
            Неисправность
            <Input.TextArea aria-label="Неисправность" value={fault} onChange={(e) => setFault(e.target.value)} />
          </label>
          <div className="ticket-field">
            Лифт
            <Radio.Group
              value={stopped ? "stopped" : "works"}
              onChange={(e) => setStopped(e.target.value === "stopped")}
            >
              <Radio value="stopped">Остановлен</Radio>
              <Radio value="works">Работает</Radio>
            </Radio.Group>
          </div>
          <Checkbox checked={parts} onChange={(e) => setParts(e.target.checked)}>
            Ожидание запчастей
          </Checkbox>
          <p className="ticket-note">Ожидание запчастей приостанавливает работы.</p>
        </div>
      )}
      {error ? <Alert type="error" title={error} /> : null}
    </Modal>
  );
}
