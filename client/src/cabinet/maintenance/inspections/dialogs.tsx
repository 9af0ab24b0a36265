// The inspection dialogs: completion of one or several targets, the unscheduled inspection,
// voiding with a reason and the remedy mark.
import { useEffect, useMemo, useState, type ChangeEvent } from "react";
import { useStore } from "../../../core/store";
import { Alert, Button, Checkbox, Input, Modal, Select } from "../../../core/ui";
import type { Lift } from "../../objects";
import { liftCount, today as localToday } from "../model";
import { inspectionsApi } from "./api";
import {
  CHANGED_AFTER_UNKNOWN_INSPECTION,
  VOID_REASONS,
  checkResult,
  inspectionErrorMessage,
  targetKey,
  unscheduledLiftLabel,
  type InspectionTarget,
} from "./model";
import { usePhotoUploads } from "./photos";
import { IdempotentAttempt, InspectionCompletion } from "./store";

function PhotoField(props: { photos: ReturnType<typeof usePhotoUploads> }) {
  const { photos } = props;
  return (
    <div className="ins-photos">
      <label className="ins-photos__add">
        <input
          type="file"
          accept="image/*"
          multiple
          aria-label="Добавить фото"
          onChange={(e: ChangeEvent<HTMLInputElement>) => {
            const files = [...(e.target.files ?? [])];
            e.target.value = "";
            if (files.length) photos.add(files);
          }}
        />
        <span>Добавить фото</span>
      </label>
      <span className="ins-photos__state" aria-live="polite">
        {photos.uploading ? "Загрузка фото…" : photos.photos.length ? `Фото: ${photos.photos.length}` : ""}
      </span>
      {photos.error ? <Alert type="error" showIcon title={photos.error} /> : null}
    </div>
  );
}

function ResultFields(props: {
  result: string;
  onResult: (v: string) => void;
  defects: boolean;
  onDefects: (v: boolean) => void;
}) {
  return (
    <>
      <label className="ins-field">
        <span>Результаты осмотра</span>
        <Input.TextArea
          aria-label="Результаты осмотра"
          placeholder="Замечаний нет"
          rows={3}
          value={props.result}
          onChange={(e) => props.onResult(e.target.value)}
        />
      </label>
      <Checkbox checked={props.defects} onChange={(e) => props.onDefects(e.target.checked)}>
        Выявлены неисправности
      </Checkbox>
    </>
  );
}

export interface CompleteDialogProps {
  open: boolean;
  targets: readonly InspectionTarget[];
  onClose: () => void;
  /** After the run (all done, or some done before a failure): refresh the list. */
  onDone: (allDone: boolean) => void;
  maintenanceId?: string;
}

export function CompleteDialog(props: CompleteDialogProps) {
  const [run] = useState(() => new InspectionCompletion());
  const state = useStore(run, (s) => s);
  const [result, setResult] = useState("");
  const [defects, setDefects] = useState(false);
  const photos = usePhotoUploads();
  const setKey = props.targets.map(targetKey).join(",");

  // A different set of targets resets the dialog.
  useEffect(() => {
    run.use(props.targets);
    setResult("");
    setDefects(false);
    photos.reset();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setKey]);

  const many = props.targets.length > 1;
  const busy = state.saving || photos.uploading;
  const submit = async () => {
    const before = run.getState().done.length;
    const ok = await run.run(props.targets, {
      result,
      hasDefects: defects,
      photos: photos.photos,
      maintenanceId: props.maintenanceId,
    });
    if (ok) {
      props.onDone(true);
      props.onClose();
    } else if (run.getState().done.length > before) props.onDone(false);
  };
  return (
    <Modal
      open={props.open}
      title={many ? `Осмотр: ${liftCount(props.targets.length)}` : "Осмотр проведен"}
      onCancel={() => !busy && props.onClose()}
      closable={!busy}
      maskClosable={!busy}
      keyboard={!busy}
      footer={[
        <Button key="cancel" disabled={busy} onClick={props.onClose}>
          Отмена
        </Button>,
        <Button
          key="ok"
          type="primary"
          loading={state.saving}
          disabled={photos.uploading}
          onClick={() => void submit()}
        >
          Завершить
        </Button>,
      ]}
    >
      {many ? <p className="ins-note">Один результат и фотографии будут записаны выбранным лифтам.</p> : null}
      <ResultFields result={result} onResult={setResult} defects={defects} onDefects={setDefects} />
      <PhotoField photos={photos} />
      {state.done.length ? <p aria-live="polite"> Выполнено: {state.done.length}</p> : null}
      {state.error ? <Alert type="error" showIcon title={state.error} /> : null}
    </Modal>
  );
}

export interface UnscheduledDialogProps {
  open: boolean;
  lifts: readonly Lift[];
  onClose: () => void;
  onDone: () => void;
}

export function UnscheduledDialog(props: UnscheduledDialogProps) {
  const [attempt] = useState(() => new IdempotentAttempt());
  const [liftId, setLiftId] = useState<string | null>(null);
  const [date, setDate] = useState(localToday());
  const [result, setResult] = useState("");
  const [defects, setDefects] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const photos = usePhotoUploads();

  useEffect(() => {
    if (!props.open) return;
    attempt.reset();
    setLiftId(null);
    setDate(localToday());
    setResult("");
    setDefects(false);
    setError("");
    photos.reset();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.open]);

  const options = useMemo(
    () => props.lifts.map((l) => ({ value: l.id, label: unscheduledLiftLabel(l) })),
    [props.lifts],
  );
  const submit = async () => {
    const lift = props.lifts.find((l) => l.id === liftId);
    if (!lift) return;
    const checked = checkResult(result, defects);
    if (!checked.ok) {
      setError(checked.error);
      return;
    }
    const body = {
      liftId: lift.id,
      objectId: lift.objectId,
      plannedDate: date,
      result: checked.result,
      hasDefects: defects,
      photos: photos.photos,
    };
    const key = attempt.keyFor(body);
    if (!key) {
      setError(CHANGED_AFTER_UNKNOWN_INSPECTION);
      return;
    }
    setSaving(true);
    setError("");
    try {
      await inspectionsApi.createUnscheduled({ ...body, idempotencyKey: key });
      attempt.settle();
      props.onDone();
      props.onClose();
    } catch (e) {
      attempt.settle(e);
      setError(inspectionErrorMessage(e));
    } finally {
      setSaving(false);
    }
  };
  const busy = saving || photos.uploading;
  return (
    <Modal
      open={props.open}
      title="Внеплановый осмотр"
      onCancel={() => !busy && props.onClose()}
      closable={!busy}
      maskClosable={!busy}
      footer={[
        <Button key="cancel" disabled={busy} onClick={props.onClose}>
          Отмена
        </Button>,
        <Button key="ok" type="primary" loading={saving} disabled={!liftId || busy} onClick={() => void submit()}>
          Записать осмотр
        </Button>,
      ]}
    >
      <label className="ins-field">
        <span>Лифт</span>
        <Select
          aria-label="Лифт"
          placeholder="Выберите лифт"
          showSearch={{ optionFilterProp: "label" }}
          value={liftId ?? undefined}
          options={options}
          onChange={(v: string) => setLiftId(v)}
        />
      </label>
      <label className="ins-field">
        <span>Дата</span>
        <Input type="date" aria-label="Дата" value={date} onChange={(e) => e.target.value && setDate(e.target.value)} />
      </label>
      <ResultFields result={result} onResult={setResult} defects={defects} onDefects={setDefects} />
      <PhotoField photos={photos} />
      {error ? <Alert type="error" showIcon title={error} /> : null}
    </Modal>
  );
}

export function VoidDialog(props: { open: boolean; ids: readonly string[]; onClose: () => void; onDone: () => void }) {
  const [reason, setReason] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  useEffect(() => {
    if (props.open) {
      setReason(null);
      setError("");
    }
  }, [props.open]);
  const submit = async () => {
    if (!reason) return;
    setSaving(true);
    setError("");
    try {
      await inspectionsApi.voidRecords(props.ids, reason);
      props.onDone();
      props.onClose();
    } catch (e) {
      setError(inspectionErrorMessage(e));
    } finally {
      setSaving(false);
    }
  };
  return (
    <Modal
      open={props.open}
      title="Аннулировать осмотр"
      onCancel={() => !saving && props.onClose()}
      footer={[
        <Button key="cancel" disabled={saving} onClick={props.onClose}>
          Отмена
        </Button>,
        <Button key="ok" danger type="primary" loading={saving} disabled={!reason} onClick={() => void submit()}>
          Аннулировать
        </Button>,
      ]}
    >
      <p className="ins-note">Строка останется в журнале зачеркнутой, причина напечатается рядом.</p>
      <Select
        aria-label="Причина"
        placeholder="Причина"
        value={reason ?? undefined}
        options={VOID_REASONS.map((r) => ({ value: r, label: r }))}
        onChange={(v: string) => setReason(v)}
        style={{ width: "100%" }}
      />
      {error ? <Alert type="error" showIcon title={error} /> : null}
    </Modal>
  );
}

export function RemedyDialog(props: { open: boolean; id: string | null; onClose: () => void; onDone: () => void }) {
  const [note, setNote] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  useEffect(() => {
    if (props.open) {
      setNote("");
      setError("");
    }
  }, [props.open]);
  const submit = async () => {
    if (!props.id || !note.trim()) return;
    setSaving(true);
    setError("");
    try {
      await inspectionsApi.remedy(props.id, note);
      props.onDone();
      props.onClose();
    } catch (e) {
      setError(inspectionErrorMessage(e));
    } finally {
      setSaving(false);
    }
  };
  return (
    <Modal
      open={props.open}
      title="Отметка об устранении"
      onCancel={() => !saving && props.onClose()}
      footer={[
        <Button key="cancel" disabled={saving} onClick={props.onClose}>
          Отмена
        </Button>,
        <Button key="ok" type="primary" loading={saving} disabled={!note.trim()} onClick={() => void submit()}>
          Сохранить
        </Button>,
      ]}
    >
      <label className="ins-field">
        <span>Что сделано</span>
        <Input.TextArea aria-label="Что сделано" rows={3} value={note} onChange={(e) => setNote(e.target.value)} />
      </label>
      {error ? <Alert type="error" showIcon title={error} /> : null}
    </Modal>
  );
}

export function MaintenanceOffer(props: {
  open: boolean;
  busy: boolean;
  error: string;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <Modal
      open={props.open}
      title="Закрыть осмотр этого лифта тем же выездом"
      onCancel={() => !props.busy && props.onClose()}
      footer={[
        <Button key="cancel" disabled={props.busy} onClick={props.onClose}>
          Не сейчас
        </Button>,
        <Button key="ok" type="primary" loading={props.busy} onClick={props.onConfirm}>
          Закрыть
        </Button>,
      ]}
    >
      <p>По ГОСТ осмотр проводится ежемесячно при проведении ТО</p>
      {props.error ? <Alert type="error" showIcon title={props.error} /> : null}
    </Modal>
  );
}
