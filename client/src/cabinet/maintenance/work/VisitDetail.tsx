// "Детали выезда": the visit's header, lifts and description, the journal rows it produced in its
// period (maintenance records and inspections, loaded side by side, each failing alone) and the
// footer actions.
import { useEffect, useState } from "react";
import { fileUrl } from "../../../core/api";
import { formatDateTime, periodBounds } from "../../../core/format";
import { Button } from "../../../core/ui";
import type { MaintenanceApi } from "../api";
import { dayLabel, workTypeLabel, worksLabel, type MaintenanceRecord, type VisitRow } from "../model";
import type { WorkApi } from "./api";
import {
  isVideo,
  liftLabelOf,
  liftStep,
  visitDescription,
  visitInspectionRows,
  visitMaintenanceRows,
  visitPeriod,
  visitPlace,
  visitStatus,
  type InspectionLike,
} from "./model";

type Part<T> = { state: "loading" } | { state: "error" } | { state: "ready"; data: T };

export interface VisitDetailProps {
  row: VisitRow;
  today: string;
  /** The screen's own address, for the records' way back. */
  returnTo: string;
  mayComplete: boolean;
  mayMove: boolean;
  seesInspections: boolean;
  api: Pick<MaintenanceApi, "monthRecords">;
  workApi: Pick<WorkApi, "monthInspections">;
  navigate: (address: string) => void;
  onClose: () => void;
  onComplete: () => void;
  onMove: () => void;
}

function Media(props: { refs: readonly string[] | null | undefined }) {
  const refs = props.refs ?? [];
  if (refs.length === 0) return null;
  return (
    <div className="mt-work-media">
      {refs.map((ref) => {
        const src = fileUrl(ref);
        const open = () => window.open(src, "_blank", "noopener");
        return isVideo(ref) ? (
          <button key={ref} type="button" onClick={open} aria-label="Видео работ">
            <video src={src} muted preload="metadata" aria-label="Видео работ" />
          </button>
        ) : (
          <button key={ref} type="button" onClick={open} aria-label="Фото работ">
            <img src={src} alt="Фото работ" />
          </button>
        );
      })}
    </div>
  );
}

function RecordLink(props: { href: string; navigate: (a: string) => void }) {
  return (
    <a
      href={props.href}
      onClick={(e) => {
        e.preventDefault();
        props.navigate(props.href);
      }}
    >
      Открыть запись
    </a>
  );
}

export function VisitDetail(props: VisitDetailProps) {
  const { row, api, workApi } = props;
  const period = visitPeriod(row);
  const [records, setRecords] = useState<Part<MaintenanceRecord[]>>({ state: "loading" });
  const [inspections, setInspections] = useState<Part<InspectionLike[]>>({ state: "loading" });
  const [tick, setTick] = useState(0);

  useEffect(() => {
    let live = true;
    setRecords((r) => (r.state === "ready" ? r : { state: "loading" }));
    api.monthRecords(period, { byPeriod: true, objectId: row.objectId }).then(
      (data) => live && setRecords({ state: "ready", data }),
      () => live && setRecords({ state: "error" }),
    );
    if (props.seesInspections) {
      const bounds = periodBounds(period);
      workApi.monthInspections(row.objectId, bounds?.from ?? `${period}-01`, bounds?.to ?? `${period}-31`).then(
        (data) => live && setInspections({ state: "ready", data }),
        () => live && setInspections({ state: "error" }),
      );
    } else setInspections({ state: "ready", data: [] });
    return () => {
      live = false;
    };
    // Reloaded when the visit, its period or the number of its done lifts changes.
  }, [api, workApi, row.key, row.objectId, period, row.doneLifts, props.seesInspections, tick]);

  const done = row.state === "done";
  const maintenanceRows = records.state === "ready" ? visitMaintenanceRows(row, records.data) : [];
  const inspectionRows =
    inspections.state === "ready" ? visitInspectionRows(row, inspections.data, maintenanceRows) : [];
  const failed = records.state === "error" || inspections.state === "error";
  const loading = records.state === "loading" || inspections.state === "loading";
  const back = encodeURIComponent(props.returnTo);

  return (
    <aside className="mt-work-detail" aria-label="Детали выезда">
      <header className="mt-work-detail__head">
        <p>
          {dayLabel(row.date)} · {visitStatus(row, props.today)}
        </p>
        <h2>{row.title}</h2>
        <p>{[visitPlace(row), row.chips.join(" · ")].filter(Boolean).join(" · ")}</p>
        <dl className="mt-work-facts">
          <dt>Исполнитель</dt>
          <dd>{row.mechanicName || "Не назначен"}</dd>
          <dt>План</dt>
          <dd>{row.shifted ? "Перенесен" : "По регламенту"}</dd>
        </dl>
        <ol className="mt-work-steps" aria-label="Лифты выезда">
          {row.lifts.map((l, i) => (
            <li key={l.assetId} className={l.done ? "mt-work-step mt-work-step--done" : "mt-work-step"}>
              {liftStep(l.label, i)} · {l.done ? "Выполнено" : "По плану"}
            </li>
          ))}
        </ol>
        <Button className="mt-work-detail__close" onClick={props.onClose} aria-label="Закрыть детали">
          ×
        </Button>
      </header>
      <section>
        <h3>Описание</h3>
        <p>{visitDescription(row)}</p>
      </section>
      <section>
        <h3>Лифты</h3>
        <ul className="mt-work-lifts">
          {row.lifts.map((l) => (
            <li key={l.assetId}>
              <b>{l.label}</b> <span>{l.done ? "Выполнено" : "По плану"}</span> <small>{worksLabel(l.works)}</small>
            </li>
          ))}
        </ul>
      </section>
      <section aria-label="Записи по лифтам за период">
        <h3>Записи по лифтам за период</h3>
        {failed && (
          <div className="mt-panel mt-panel--error" role="alert">
            <b>Записи не загружены</b>
            <p>Не удалось загрузить записи выезда. Повторите.</p>
            <Button onClick={() => setTick((t) => t + 1)}>Повторить</Button>
          </div>
        )}
        {loading && <p>Загрузка записей…</p>}
        {maintenanceRows.map((r) => (
          <article key={r.id} className="mt-work-record">
            <header>
              <b>
                {workTypeLabel(r.workType)} · {liftLabelOf(row, r.liftId, r.liftName)}
              </b>{" "}
              <RecordLink
                href={`/cabinet/work/maintenance/view/?id=${encodeURIComponent(r.id)}&returnTo=${back}`}
                navigate={props.navigate}
              />
            </header>
            {r.report && <p>{r.report}</p>}
            {r.signedAt && <small>Выполнено: {formatDateTime(r.signedAt)}</small>}
            <Media refs={r.reportMediaUrls} />
          </article>
        ))}
        {inspectionRows.map((i) => (
          <article key={i.id} className="mt-work-record">
            <header>
              <b>Осмотр · {liftLabelOf(row, i.liftId, i.liftName)}</b>{" "}
              <RecordLink
                href={`/cabinet/work/inspections/view/?id=${encodeURIComponent(i.id)}&returnTo=${back}`}
                navigate={props.navigate}
              />
            </header>
            <p>{i.result || "Результат не указан"}</p>
            <Media refs={i.photos} />
          </article>
        ))}
        {!loading && !failed && maintenanceRows.length === 0 && inspectionRows.length === 0 && (
          <p>{done ? "Записи за период не найдены." : "Записи появятся после выполнения работ."}</p>
        )}
      </section>
      <footer className="mt-work-detail__actions">
        {props.mayComplete && !done && (
          <Button type="primary" onClick={props.onComplete}>
            Выполнено
          </Button>
        )}
        {props.mayMove && <Button onClick={props.onMove}>Перенести выезд</Button>}
      </footer>
    </aside>
  );
}
