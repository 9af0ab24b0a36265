// The inspection screen ("/cabinet/work/inspections/view/?id=…"): one record with its terms,
// result, remedy, photos and history, and the actions the list offers; not-found, 403 and retry
// panels. The journal's view address only forwards here.
import { useCallback, useEffect, useState } from "react";
import { useAccount } from "../../../core/accounts";
import { NetError, fileUrl } from "../../../core/api";
import type { WorkspaceContextValue } from "../../../core/cabinet";
import { Alert, Button, CenteredMessage, Spin, Tag } from "../../../core/ui";
import { usePerms } from "../perms";
import { inspectionsApi } from "./api";
import { CompleteDialog, RemedyDialog, VoidDialog } from "./dialogs";
import "./inspections.css";
import {
  dottedDay,
  forwardedViewAddress,
  inspectionRights,
  mayRemedy,
  mayVoid,
  safeReturnTo,
  viewBadge,
  voidedAfterExport,
  type InspectionRecord,
} from "./model";

type Load =
  | { kind: "loading" }
  | { kind: "found"; record: InspectionRecord }
  | { kind: "missing" }
  | { kind: "forbidden" }
  | { kind: "failed"; message: string };

const FALLBACK_ZONE = "Europe/Moscow";

function browserZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || FALLBACK_ZONE;
  } catch {
    return FALLBACK_ZONE;
  }
}

function dateTime(value: string | null | undefined): string {
  if (!value) return "";
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return "";
  return d.toLocaleString("ru-RU", {
    timeZone: browserZone(),
    day: "2-digit",
    month: "2-digit",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

export function InspectionScreen(props: WorkspaceContextValue) {
  const { url, navigate, active } = props;
  const query = new URL(url, "http://local").searchParams;
  const id = query.get("id") ?? "";
  const back = safeReturnTo(query.get("returnTo"));
  const { ready, perms } = usePerms();
  const rights = inspectionRights(ready, perms);
  const me = useAccount((s) => (s.user ? String(s.user.id) : null));
  const [load, setLoad] = useState<Load>({ kind: "loading" });
  const [reload, setReload] = useState(0);
  const [dialog, setDialog] = useState<"complete" | "void" | "remedy" | null>(null);
  const refresh = useCallback(() => setReload((n) => n + 1), []);

  useEffect(() => {
    const controller = new AbortController();
    if (!id) {
      setLoad({ kind: "missing" });
      return;
    }
    inspectionsApi.byIds([id], controller.signal).then(
      (records) => {
        const record = records.find((r) => r.id === id);
        setLoad(record ? { kind: "found", record } : { kind: "missing" });
      },
      (e: unknown) => {
        if (controller.signal.aborted) return;
        if (e instanceof NetError && e.status === 403) setLoad({ kind: "forbidden" });
        else if (e instanceof NetError && e.status === 404) setLoad({ kind: "missing" });
        else {
          const data = e instanceof NetError ? (e.data as { message?: unknown } | undefined) : undefined;
          const message = typeof data?.message === "string" ? data.message : "";
          setLoad(message ? { kind: "failed", message } : { kind: "missing" });
        }
      },
    );
    return () => controller.abort();
  }, [id, reload]);

  const found = load.kind === "found";
  useEffect(() => {
    if (!active || load.kind === "loading") return;
    const timer = setTimeout(() => (document.title = found ? "Осмотр — Кабинет" : "Запись осмотра — Кабинет"));
    return () => clearTimeout(timer);
  }, [active, found, load.kind, url]);

  const toList = <Button onClick={() => navigate(back)}>К журналу</Button>;
  const backLink = (
    <a
      className="jr-back"
      href={back}
      onClick={(e) => {
        e.preventDefault();
        navigate(back);
      }}
    >
      Периодический осмотр
    </a>
  );
  if (load.kind === "loading")
    return (
      <section className="ins-view" aria-label="Осмотр">
        {backLink}
        <Spin />
      </section>
    );
  if (load.kind !== "found")
    return (
      <section className="ins-view" aria-label="Осмотр">
        {backLink}
        {load.kind === "forbidden" ? (
          <CenteredMessage title="Нет доступа" text="Доступ выдает администратор компании." />
        ) : load.kind === "failed" ? (
          <Alert
            type="error"
            showIcon
            title={load.message}
            action={
              <Button size="small" onClick={refresh}>
                Повторить
              </Button>
            }
          />
        ) : (
          <CenteredMessage title="Запись осмотра не найдена" text="Запись недоступна по этой ссылке." />
        )}
        {toList}
      </section>
    );

  const r = load.record;
  const badge = viewBadge(r);
  const title = r.registrationNumber ? `Лифт №${r.registrationNumber}` : r.liftName || "Лифт не указан";
  const photos = (r.photos ?? []).filter(Boolean);
  return (
    <section className="ins-view" aria-label="Осмотр">
      {backLink}
      <h2>{r.shortId || "Осмотр"}</h2>
      <div className="ins-view__head">
        <Tag
          color={
            badge === "Есть замечания"
              ? "orange"
              : badge === "Аннулирован"
                ? "default"
                : badge === "Запланирован"
                  ? "blue"
                  : "green"
          }
        >
          {badge}
        </Tag>
        <span>{dottedDay(r.inspectedAt || r.plannedDate)}</span>
      </div>
      <h3>{title}</h3>
      <p>{r.objectAddress || "Объект не указан"}</p>
      <div className="ins-view__head">
        {r.hasDefects ? <Tag color="orange">Есть замечания</Tag> : null}
        {r.maintenanceId ? <Tag>Связан с ТО</Tag> : null}
      </div>
      <dl>
        <dt>Исполнитель</dt>
        <dd>{r.inspectorName || "Не назначен"}</dd>
        <dt>Закрыл</dt>
        <dd>{r.signedByName || "Не подписан"}</dd>
      </dl>
      <div className="ins-actions">
        {r.status === "planned" && rights.complete ? (
          <Button type="primary" onClick={() => setDialog("complete")}>
            Выполнено
          </Button>
        ) : null}
        {mayRemedy(r, rights, me) ? <Button onClick={() => setDialog("remedy")}>Отметить устранение</Button> : null}
        {mayVoid(r, rights) ? (
          <Button danger onClick={() => setDialog("void")}>
            Аннулировать
          </Button>
        ) : null}
      </div>
      {r.status === "void" ? (
        <section aria-label="Аннулирование">
          <h3>Аннулирование</h3>
          <p>{r.voidReason}</p>
          {voidedAfterExport(r) ? (
            <Alert type="warning" showIcon title="Строка аннулирована после выдачи документа" />
          ) : null}
        </section>
      ) : null}
      <section aria-label="Сроки">
        <h3>Сроки</h3>
        <dl>
          <dt>План</dt>
          <dd>{dottedDay(r.plannedDate)}</dd>
          <dt>Факт</dt>
          <dd>{r.inspectedAt ? dateTime(r.inspectedAt) : "Не проведен"}</dd>
          <dt>Создано</dt>
          <dd>{r.signedAt ? dateTime(r.signedAt) : "—"}</dd>
          <dt>Вошла в документ</dt>
          <dd>{r.exportedAt ? dateTime(r.exportedAt) : "Еще не печаталась"}</dd>
          {r.transcribedAt ? (
            <>
              <dt>Перенос</dt>
              <dd>из архива{r.paperNumber ? `, № по книге ${r.paperNumber}` : ""}</dd>
            </>
          ) : null}
          <dt>Рег. №</dt>
          <dd>{r.registrationNumber || "—"}</dd>
        </dl>
      </section>
      {r.status !== "planned" && r.inspectedAt ? (
        <section aria-label="Результат">
          <h3>Результат</h3>
          <p className={r.hasDefects ? "ins-result--warn" : undefined}>{r.result || "Замечаний нет"}</p>
        </section>
      ) : null}
      {r.remedyNote ? (
        <section aria-label="Отметка об устранении">
          <h3>Отметка об устранении</h3>
          <p>{r.remedyNote}</p>
        </section>
      ) : null}
      {photos.length ? (
        <section aria-label="Фото">
          <h3>Фото</h3>
          <div className="ins-grid">
            {photos.map((p) => (
              <a key={p} href={fileUrl(p)} target="_blank" rel="noreferrer">
                <img src={fileUrl(p)} alt="Фото осмотра" />
              </a>
            ))}
          </div>
        </section>
      ) : null}
      <section aria-label="История">
        <h3>История</h3>
        <ul>
          <li>
            Запланирован · {dottedDay(r.plannedDate)}
            {r.inspectorName ? ` · ${r.inspectorName}` : ""}
          </li>
          {r.inspectedAt ? (
            <li>
              Проведен · {dateTime(r.inspectedAt)}
              {r.signedByName ? ` · ${r.signedByName}` : ""}
            </li>
          ) : null}
          {r.voidedAt ? (
            <li>
              Аннулирован · {dateTime(r.voidedAt)}
              {r.voidedByName ? ` · ${r.voidedByName}` : ""}
            </li>
          ) : null}
        </ul>
      </section>
      <CompleteDialog
        open={dialog === "complete"}
        targets={r.status === "planned" ? [{ kind: "record", id: r.id, record: r }] : []}
        onClose={() => setDialog(null)}
        onDone={refresh}
      />
      <VoidDialog open={dialog === "void"} ids={[r.id]} onClose={() => setDialog(null)} onDone={refresh} />
      <RemedyDialog open={dialog === "remedy"} id={r.id} onClose={() => setDialog(null)} onDone={refresh} />
    </section>
  );
}

/** "/cabinet/journals/inspections/view/" forwards to the screen, keeping its query. */
export function InspectionJournalForward(props: WorkspaceContextValue) {
  const { url, navigate } = props;
  useEffect(() => {
    navigate(forwardedViewAddress(new URL(url, "http://local").search), true);
  }, [url, navigate]);
  return <Spin />;
}
