// The export dialog ("Экспорт") of the journal screens: journal, period, object, lift and journal
// number; a failure is shown in the dialog, which stays open.
import { useEffect, useState } from "react";
import { Alert, Button, Input, Modal, Select } from "../../../core/ui";
import { PERIOD_ERROR, chosenRange, exportFailureText, initialMode, periodModes, type PeriodMode } from "./exportModel";
import type { PeriodRange } from "./period";

export interface ExportObject {
  id: string;
  title: string;
}

export interface ExportLift {
  id: string;
  name: string;
  objectId: string;
}

export interface ExportRequest {
  from: string;
  to: string;
  objectId: string | null;
  liftId: string | null;
  journalNumber: string;
  journal: string | null;
}

export interface ExportDialogProps {
  open: boolean;
  onClose: () => void;
  onExport: (request: ExportRequest) => Promise<void>;
  /** The screen's current range. */
  seed: PeriodRange | null;
  objects?: readonly ExportObject[];
  lifts?: readonly ExportLift[];
  presetObjectId?: string | null;
  /** Shown in place of the object choice. */
  scopeLabel?: string;
  askNumber?: boolean;
  journals?: readonly { value: string; label: string }[];
  now?: () => Date;
}

const SEARCH_FROM = 6;

export function ExportDialog(props: ExportDialogProps) {
  const now = props.now?.() ?? new Date();
  const [journal, setJournal] = useState<string | null>(null);
  const [mode, setMode] = useState<PeriodMode>("thisYear");
  const [custom, setCustom] = useState({ from: "", to: "" });
  const [objectId, setObjectId] = useState<string | null>(null);
  const [liftId, setLiftId] = useState<string | null>(null);
  const [number, setNumber] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  // Reopening resets every field to the screen's inputs.
  useEffect(() => {
    if (!props.open) return;
    setJournal(props.journals?.[0]?.value ?? null);
    setMode(initialMode(props.seed, now));
    setCustom({ from: props.seed?.from ?? "", to: props.seed?.to ?? "" });
    setObjectId(props.presetObjectId ?? null);
    setLiftId(null);
    setNumber("");
    setError("");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.open]);

  const lifts = (props.lifts ?? []).filter((l) => !objectId || l.objectId === objectId);

  const submit = async () => {
    const range = chosenRange(mode, props.seed, custom, now);
    if (!range) {
      setError(PERIOD_ERROR);
      return;
    }
    setError("");
    setBusy(true);
    try {
      await props.onExport({ ...range, objectId, liftId, journalNumber: number.trim(), journal });
      props.onClose();
    } catch (e) {
      setError(exportFailureText(e));
    } finally {
      setBusy(false);
    }
  };

  const modes = periodModes(props.seed, now);
  return (
    <Modal
      open={props.open}
      title="Экспорт"
      onCancel={props.onClose}
      destroyOnHidden
      footer={[
        <Button key="cancel" onClick={props.onClose}>
          Отмена
        </Button>,
        <Button key="go" type="primary" loading={busy} onClick={() => void submit()}>
          Экспортировать
        </Button>,
      ]}
    >
      <div className="jr-export">
        {props.journals && props.journals.length > 1 && (
          <label className="jr-export__field">
            <span>Журнал</span>
            <Select
              aria-label="Журнал"
              value={journal ?? undefined}
              options={props.journals.map((j) => ({ value: j.value, label: j.label }))}
              onChange={(v: string) => setJournal(v)}
            />
          </label>
        )}
        <label className="jr-export__field">
          <span>Период</span>
          <Select aria-label="Период" value={mode} options={modes} onChange={(v: PeriodMode) => setMode(v)} />
        </label>
        {mode === "custom" && (
          <div className="jr-export__range">
            <label className="jr-export__field">
              <span>С даты</span>
              <Input
                type="date"
                aria-label="С даты"
                value={custom.from}
                onChange={(e) => setCustom((c) => ({ ...c, from: e.target.value }))}
              />
            </label>
            <label className="jr-export__field">
              <span>По дату</span>
              <Input
                type="date"
                aria-label="По дату"
                value={custom.to}
                onChange={(e) => setCustom((c) => ({ ...c, to: e.target.value }))}
              />
            </label>
          </div>
        )}
        {props.objects ? (
          <label className="jr-export__field">
            <span>Объект</span>
            <Select
              aria-label="Объект"
              placeholder="Все объекты"
              allowClear
              showSearch={props.objects.length > SEARCH_FROM ? { optionFilterProp: "label" } : false}
              value={objectId ?? undefined}
              options={props.objects.map((o) => ({ value: o.id, label: o.title }))}
              onChange={(v: string | undefined) => {
                const next = v ?? null;
                setObjectId(next);
                // A lift of another object does not stay chosen.
                const lift = (props.lifts ?? []).find((l) => l.id === liftId);
                if (lift && next && lift.objectId !== next) setLiftId(null);
              }}
            />
          </label>
        ) : props.scopeLabel ? (
          <div className="jr-export__field">
            <span>Объект</span>
            <strong>{props.scopeLabel}</strong>
          </div>
        ) : null}
        {props.lifts && (
          <label className="jr-export__field">
            <span>Лифт</span>
            <Select
              aria-label="Лифт"
              placeholder="Все лифты"
              allowClear
              showSearch={lifts.length > SEARCH_FROM ? { optionFilterProp: "label" } : false}
              value={liftId ?? undefined}
              options={lifts.map((l) => ({ value: l.id, label: l.name }))}
              onChange={(v: string | undefined) => {
                setLiftId(v ?? null);
                const lift = (props.lifts ?? []).find((l) => l.id === v);
                if (lift) setObjectId(lift.objectId);
              }}
            />
          </label>
        )}
        {props.askNumber !== false && (
          <label className="jr-export__field">
            <span>Номер журнала</span>
            <Input
              aria-label="Номер журнала"
              placeholder="Не указано"
              value={number}
              onChange={(e) => setNumber(e.target.value)}
            />
          </label>
        )}
        {error && <Alert type="error" showIcon title={error} role="alert" />}
      </div>
    </Modal>
  );
}
