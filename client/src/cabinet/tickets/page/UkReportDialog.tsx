// "Отчет для УК": the issued revisions, and a draft made from the ticket's description and
// report that is previewed as a PDF and then issued as the next revision.
import { useEffect, useRef, useState } from "react";
import { failureText } from "../../../core/api";
import { Alert, Button, Checkbox, Input, Modal } from "../../../core/ui";
import { formatDateTime } from "../../../core/format";
import type { Ticket } from "../model";
import { TextCounter } from "../TextCounter";
import { lifecycleApi, type UkRevision } from "../lifecycle";

export const UK_FAILED = "Не удалось получить отчет";

/** Report media that may go into the report: images among a company's ticket files, no SVG. */
export function isReportPhoto(ref: string): boolean {
  let path = ref.split("?")[0];
  const scheme = path.indexOf("://");
  if (scheme >= 0) {
    const slash = path.indexOf("/", scheme + 3);
    path = slash >= 0 ? path.slice(slash) : "";
  }
  const parts = path.replace(/^\/+/, "").split("/");
  if (parts.length < 3 || !parts[0] || parts[1] !== "ticket-files") return false;
  const lower = path.toLowerCase();
  return !lower.endsWith(".svg") && /\.(jpe?g|png|webp|gif|heic|bmp)$/.test(lower);
}

const message = (e: unknown) => failureText(e, UK_FAILED);

export interface UkReportDialogProps {
  ticket: Ticket;
  open: boolean;
  mayDraft: boolean;
  onClose: () => void;
}

export function UkReportDialog({ ticket, open, mayDraft, onClose }: UkReportDialogProps) {
  const [revisions, setRevisions] = useState<UkRevision[] | null>(null);
  const [description, setDescription] = useState(ticket.description);
  const [work, setWork] = useState(ticket.completionReport ?? "");
  const [photos, setPhotos] = useState<string[]>([]);
  const [basis, setBasis] = useState(ticket.updatedAt);
  const [draft, setDraft] = useState<UkRevision | null>(null);
  const [pdfUrl, setPdfUrl] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const urlRef = useRef<string | null>(null);

  const dropDraft = () => {
    if (urlRef.current) URL.revokeObjectURL(urlRef.current);
    urlRef.current = null;
    setPdfUrl(null);
    setDraft(null);
  };
  const reloadTexts = () => {
    dropDraft();
    setDescription(ticket.description);
    setWork(ticket.completionReport ?? "");
    setPhotos([]);
    setBasis(ticket.updatedAt);
  };

  useEffect(() => {
    if (!open) return;
    let live = true;
    setRevisions(null);
    lifecycleApi.ukRevisions(ticket.id).then(
      (list) => live && setRevisions(list),
      (e) => {
        if (!live) return;
        setRevisions([]);
        setError(message(e));
      },
    );
    return () => {
      live = false;
    };
  }, [open, ticket.id]);
  useEffect(() => () => dropDraft(), []);

  const changed = ticket.updatedAt !== basis;
  const drafting = mayDraft && (ticket.status === "completed" || ticket.status === "archived");
  const eligible = (ticket.completionReportMediaUrls ?? []).filter(isReportPhoto);

  const preview = async () => {
    setError("");
    if (!description.trim()) return setError("Заполните обращение в заявке и отчете.");
    if (!work.trim()) return setError("Заполните выполненные работы в заявке и отчете.");
    setBusy(true);
    try {
      const made = await lifecycleApi.ukPreview(ticket.id, { updatedAt: basis, description, work, photos });
      const blob = await lifecycleApi.ukPdf(ticket.id, made.id);
      dropDraft();
      urlRef.current = URL.createObjectURL(blob);
      setPdfUrl(urlRef.current);
      setDraft(made);
    } catch (e) {
      setError(message(e));
    } finally {
      setBusy(false);
    }
  };

  const issue = async () => {
    if (!draft) return;
    setBusy(true);
    setError("");
    try {
      const issued = await lifecycleApi.ukIssue(ticket.id, draft.id);
      setRevisions((list) => [issued, ...(list ?? []).filter((r) => r.id !== issued.id)]);
      dropDraft();
      await lifecycleApi.ukDownload(ticket.id, issued, ticket.shortId);
    } catch (e) {
      setError(message(e));
    } finally {
      setBusy(false);
    }
  };

  const download = (r: UkRevision) =>
    lifecycleApi.ukDownload(ticket.id, r, ticket.shortId).catch((e) => setError(message(e)));

  return (
    <Modal open={open} title="Отчет для УК" footer={null} onCancel={onClose} width={760} destroyOnHidden>
      <h3>Выпущенные редакции</h3>
      {revisions === null ? <p>Загрузка редакций…</p> : null}
      {revisions && revisions.length === 0 ? <p>Выпущенных редакций нет</p> : null}
      <ul className="uk-revisions">
        {(revisions ?? []).map((r) => (
          <li key={r.id}>
            Редакция {r.revision} · {r.issuedAt ? formatDateTime(r.issuedAt) : ""} · {r.author}{" "}
            <Button size="small" onClick={() => download(r)}>
              Скачать PDF
            </Button>
          </li>
        ))}
      </ul>
      {drafting ? (
        changed ? (
          <Alert
            type="warning"
            title="Заявка изменилась после открытия отчета."
            action={<Button onClick={reloadTexts}>Загрузить изменения заявки</Button>}
          />
        ) : draft && pdfUrl ? (
          <div className="uk-draft">
            <iframe title="Предпросмотр отчета" src={pdfUrl} className="uk-draft__pdf" />
            <Button onClick={dropDraft} disabled={busy}>
              Изменить
            </Button>{" "}
            <Button type="primary" onClick={issue} loading={busy}>
              Выпустить отчет
            </Button>
          </div>
        ) : (
          <div className="uk-form">
            <label className="ticket-field">
              Обращение
              <Input.TextArea
                aria-label="Обращение"
                value={description}
                onChange={(e) => setDescription(e.target.value)}
              />
              <TextCounter text={description} />
            </label>
            <label className="ticket-field">
              Выполненные работы
              <Input.TextArea aria-label="Выполненные работы" value={work} onChange={(e) => setWork(e.target.value)} />
              <TextCounter text={work} />
            </label>
            {eligible.map((p) => (
              <Checkbox
                key={p}
                checked={photos.includes(p)}
                onChange={(e) => setPhotos(e.target.checked ? [...photos, p] : photos.filter((x) => x !== p))}
              >
                {p.split("/").pop()}
              </Checkbox>
            ))}
            <div>
              <Button type="primary" onClick={preview} loading={busy}>
                Предпросмотр PDF
              </Button>
            </div>
          </div>
        )
      ) : null}
      {error ? <Alert type="error" title={error} /> : null}
    </Modal>
  );
}
