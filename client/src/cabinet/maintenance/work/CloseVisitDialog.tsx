// "Выполнено" of a visit: the lifts to close, each lift's inspection result, the report and its
// photos, sent in one request. The dialog stays mounted between openings of the same visit, so an
// attempt whose outcome is unknown is remembered; another visit gets a fresh dialog.
import { useEffect, useRef, useState } from "react";
import { Button, Checkbox, Input, Modal, Radio } from "../../../core/ui";
import { countLabel } from "../../../core/format";
import { LIFT_FORMS, dayLabel, entranceLabel, worksLabel, type VisitRow } from "../model";
import type { WorkApi } from "./api";
import {
  CompletionAttempt,
  NOTHING_CLOSED,
  OUTCOME_UNKNOWN,
  closeBody,
  closeFailureText,
  closeRefusal,
  closedNotice,
  closingLifts,
  type ClosingPhoto,
  type LiftResult,
} from "./close";

interface Photo extends ClosingPhoto {
  preview: string;
}

export interface CloseVisitDialogProps {
  row: VisitRow;
  open: boolean;
  today: string;
  api: Pick<WorkApi, "completeVisit" | "uploadPhoto">;
  /** Makes the attempt's key (tests give a fixed one). */
  newKey?: () => string;
  onCancel: () => void;
  /** Closed: the notice to show; the screen reloads and drops the selection. */
  onClosed: (notice: string) => void;
}

let photoSeq = 0;

export function CloseVisitDialog(props: CloseVisitDialogProps) {
  const { row } = props;
  const lifts = closingLifts(row, (id) => worksLabel(row.lifts.find((l) => l.assetId === id)?.works ?? []));
  const [checked, setChecked] = useState<Set<string>>(() => new Set(row.lifts.map((l) => l.assetId)));
  const [results, setResults] = useState<Map<string, LiftResult>>(() => new Map());
  const [report, setReport] = useState("");
  const [photos, setPhotos] = useState<Photo[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const attempt = useRef<CompletionAttempt | null>(null);
  if (!attempt.current) attempt.current = new CompletionAttempt(props.newKey);
  const previews = useRef<Set<string>>(new Set());
  const picker = useRef<HTMLInputElement>(null);

  // Previews are released when the dialog goes (another visit, or the visit was closed).
  useEffect(() => {
    const held = previews.current;
    return () => {
      for (const url of held) URL.revokeObjectURL(url);
      held.clear();
    };
  }, []);

  const setResult = (id: string, change: Partial<LiftResult>) =>
    setResults((prev) => {
      const next = new Map(prev);
      next.set(id, { kind: null, text: "", ...prev.get(id), ...change });
      return next;
    });

  const addPhotos = (files: FileList | null) => {
    for (const file of Array.from(files ?? [])) {
      const id = `p${++photoSeq}`;
      const preview = URL.createObjectURL(file);
      previews.current.add(preview);
      setPhotos((prev) => [...prev, { id, preview, ref: null, state: "busy" }]);
      // Uploads run side by side; each marks its own photo.
      props.api.uploadPhoto(file).then(
        (ref) => setPhotos((prev) => prev.map((p) => (p.id === id ? { ...p, ref, state: "done" } : p))),
        () => setPhotos((prev) => prev.map((p) => (p.id === id ? { ...p, state: "failed" } : p))),
      );
    }
  };
  const removePhoto = (photo: Photo) => {
    URL.revokeObjectURL(photo.preview);
    previews.current.delete(photo.preview);
    setPhotos((prev) => prev.filter((p) => p.id !== photo.id));
  };

  const submit = async () => {
    setError(null);
    const refusal = closeRefusal(row, checked, results, photos);
    if (refusal) return setError(refusal);
    const body = closeBody(row, checked, results, report, photos, props.today);
    const key = attempt.current!.keyFor(body);
    if (!key) return setError(OUTCOME_UNKNOWN);
    setBusy(true);
    try {
      const answer = await props.api.completeVisit(body, key);
      attempt.current!.forget();
      const notice = closedNotice(checked.size, answer.skipped.length);
      if (!notice) return setError(NOTHING_CLOSED);
      props.onClosed(notice);
    } catch (e) {
      attempt.current!.failed(e);
      setError(closeFailureText(e));
    } finally {
      setBusy(false);
    }
  };

  const uploading = photos.some((p) => p.state === "busy");
  const sub = [entranceLabel(row.lifts.map((l) => l.label)), dayLabel(row.date)].filter(Boolean).join(" · ");
  return (
    <Modal
      open={props.open}
      title={row.title}
      onCancel={props.onCancel}
      footer={[
        <Button key="cancel" onClick={props.onCancel}>
          Отмена
        </Button>,
        <Button
          key="ok"
          type="primary"
          loading={busy}
          disabled={checked.size === 0 || uploading}
          onClick={() => void submit()}
        >
          {`Выполнено · ${countLabel(checked.size, LIFT_FORMS)}`}
        </Button>,
      ]}
    >
      <p className="mt-work-dialog__sub">{sub}</p>
      {row.chips.length > 0 && <p className="mt-work-chips">{row.chips.join(" · ")}</p>}
      <fieldset className="mt-work-dialog__lifts">
        <legend>Лифты</legend>
        {lifts.map((l) => (
          <div key={l.assetId} className="mt-work-dialog__lift">
            <Checkbox
              checked={l.done || checked.has(l.assetId)}
              disabled={l.done}
              onChange={(e) =>
                setChecked((prev) => {
                  const next = new Set(prev);
                  if (e.target.checked) next.add(l.assetId);
                  else next.delete(l.assetId);
                  return next;
                })
              }
            >
              {l.label}
              {l.done && <small>{` ${[l.worksLabel, "сделан"].filter(Boolean).join(" · ")}`}</small>}
            </Checkbox>
            {!l.done && checked.has(l.assetId) && (
              <div className="mt-work-dialog__result" role="group" aria-label={`Результат осмотра: ${l.label}`}>
                <span>Результат осмотра: {l.label}</span>
                <Radio.Group
                  value={results.get(l.assetId)?.kind ?? null}
                  onChange={(e) => setResult(l.assetId, { kind: e.target.value as LiftResult["kind"] })}
                >
                  <Radio value="clear">Осмотр проведен, замечаний нет</Radio>
                  <Radio value="defects">Осмотр проведен, есть неисправности</Radio>
                </Radio.Group>
                {results.get(l.assetId)?.kind === "defects" && (
                  <label className="mt-field">
                    <span>Неисправности</span>
                    <Input.TextArea
                      rows={2}
                      aria-label={`Неисправности: ${l.label}`}
                      value={results.get(l.assetId)?.text ?? ""}
                      onChange={(e) => setResult(l.assetId, { text: e.target.value })}
                    />
                  </label>
                )}
              </div>
            )}
          </div>
        ))}
      </fieldset>
      <label className="mt-field">
        <span>Что сделано</span>
        <Input.TextArea rows={3} aria-label="Что сделано" value={report} onChange={(e) => setReport(e.target.value)} />
      </label>
      <div className="mt-work-photos">
        {photos.map((p) => (
          <figure key={p.id} className={`mt-work-photo mt-work-photo--${p.state}`} aria-busy={p.state === "busy"}>
            <img src={p.preview} alt="Фото работ" />
            {p.state === "failed" && <figcaption>Не загрузилось</figcaption>}
            <Button size="small" onClick={() => removePhoto(p)}>
              Убрать фото
            </Button>
          </figure>
        ))}
        <Button onClick={() => picker.current?.click()}>Добавить фото</Button>
        <input
          ref={picker}
          type="file"
          accept="image/*"
          multiple
          hidden
          aria-label="Добавить фото"
          onChange={(e) => {
            addPhotos(e.target.files);
            e.target.value = "";
          }}
        />
      </div>
      {error && (
        <p className="mt-dialog-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
