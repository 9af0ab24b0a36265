// The object card: the full page "/cabinet/objects/view/?id=" and the catalog's side panel.
import { useEffect, useMemo, useState } from "react";
import { fileUrl } from "../../../core/api";
import { relativeTime, formatDate } from "../../../core/format";
import { Alert, Button, Input, Spin, Tabs, Tag } from "../../../core/ui";
import { statusLabel, ticketTypeLabel, type Ticket } from "../../tickets";
import { objectsApi } from "../api";
import { ENGINEER_LOADING, engineerText, loadEngineers, type Engineer } from "../catalog/store";
import { OBJECT_FAILURES, failureText, isAbortError } from "../errors";
import {
  liftCountText,
  liftStateBadge,
  liftSummary,
  liftTitle,
  nextObjectServiceDate,
  objectLiftTotal,
  type Lift,
  type ServiceObject,
} from "../model";
import { RoomsTab } from "./RoomsTab";
import { openTicketsOf, stoppedFirst, useLiveTickets, useRegisterRights } from "./shared";
import "./cards.css";

export interface ObjectCardProps {
  objectId: string;
  /** Drawn beside the catalog rather than as its own page. */
  panel?: boolean;
  onOpenLift: (liftId: string) => void;
  navigate: (address: string, replace?: boolean) => void;
  /** The object is gone (404); the catalog shows its own empty state then. */
  onMissing?: () => void;
}

type Loaded =
  | { state: "loading" }
  | { state: "failed"; message: string }
  | { state: "missing" }
  | { state: "ready"; object: ServiceObject; lifts: Lift[] };

/** The object and its lifts, loaded together; the latest request wins. */
export function useObjectWithLifts(objectId: string, reloadKey = 0): Loaded {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  useEffect(() => {
    const abort = new AbortController();
    setLoaded({ state: "loading" });
    Promise.all([objectsApi.get(objectId, abort.signal), objectsApi.lifts(objectId, abort.signal)]).then(
      ([object, lifts]) => {
        if (!abort.signal.aborted) setLoaded({ state: "ready", object, lifts });
      },
      (error: unknown) => {
        if (abort.signal.aborted || isAbortError(error)) return;
        const status = (error as { status?: number }).status;
        setLoaded(
          status === 404
            ? { state: "missing" }
            : { state: "failed", message: failureText(error, OBJECT_FAILURES.getObject) },
        );
      },
    );
    return () => abort.abort();
  }, [objectId, reloadKey]);
  return loaded;
}

function useEngineer(objectId: string): Engineer {
  const [engineer, setEngineer] = useState<Engineer>({ state: "loading" });
  useEffect(() => {
    const abort = new AbortController();
    setEngineer({ state: "loading" });
    loadEngineers([objectId], abort.signal).then(
      (found) => !abort.signal.aborted && setEngineer(found.get(objectId) ?? { state: "none" }),
      () => !abort.signal.aborted && setEngineer({ state: "failed" }),
    );
    return () => abort.abort();
  }, [objectId]);
  return engineer;
}

export function objectHeading(object: Pick<ServiceObject, "title" | "address">): string {
  return (object.title ?? "").trim() || (object.address ?? "").trim() || "Объект";
}

function countsText(object: ServiceObject): string {
  const parts: string[] = [];
  if (object.buildingsCount > 0) parts.push(`Корпусов: ${object.buildingsCount}`);
  if (object.entrancesCount > 0) parts.push(`Подъездов: ${object.entrancesCount}`);
  return parts.length ? parts.join(", ") : "Корпуса и подъезды не указаны";
}

export function ObjectCard({ objectId, panel, onOpenLift, navigate, onMissing }: ObjectCardProps) {
  const [reload, setReload] = useState(0);
  const loaded = useObjectWithLifts(objectId, reload);
  const engineer = useEngineer(objectId);
  const live = useLiveTickets();
  const rights = useRegisterRights();
  const [tab, setTab] = useState("overview");
  const [liftQuery, setLiftQuery] = useState("");

  useEffect(() => {
    if (loaded.state === "missing") onMissing?.();
  }, [loaded.state, onMissing]);

  const rows = useMemo(
    () => (loaded.state === "ready" ? stoppedFirst(loaded.lifts, live.tickets) : []),
    [loaded, live.tickets],
  );

  if (loaded.state === "loading") return <Spin aria-label="Загрузка объекта" />;
  if (loaded.state === "missing") return <Alert type="warning" showIcon title={OBJECT_FAILURES.objectNotFound} />;
  if (loaded.state === "failed")
    return (
      <Alert
        type="error"
        showIcon
        title={loaded.message}
        action={<Button onClick={() => setReload((n) => n + 1)}>Повторить</Button>}
      />
    );

  const { object, lifts } = loaded;
  const total = live.ready ? lifts.length : objectLiftTotal(object);
  const stopped = live.ready ? rows.filter((r) => r.stopping).length : Math.max(0, total - object.workingLiftsCount);
  const working = Math.max(0, total - stopped);
  const badge = total === 0 ? "Лифтов нет" : stopped > 0 ? "Есть остановленные" : "Все лифты в работе";
  const open = openTicketsOf(live.tickets, objectId);
  const next = nextObjectServiceDate(lifts);
  const needle = liftQuery.trim().toLocaleLowerCase("ru-RU");
  const shownLifts = needle
    ? rows.filter(({ lift }) =>
        [liftTitle(lift), liftSummary(lift), lift.entrance ?? "", lift.registrationNumber ?? ""].some((text) =>
          text.toLocaleLowerCase("ru-RU").includes(needle),
        ),
      )
    : rows;
  const page = (path: string) => `${path}?id=${encodeURIComponent(objectId)}`;

  const overview = (
    <dl className="register-facts">
      <dt>Механик</dt>
      <dd data-testid="object-engineer">{engineer.state === "loading" ? ENGINEER_LOADING : engineerText(engineer)}</dd>
      <dt>Следующее ТО</dt>
      <dd>{next ? formatDate(next) : "Не запланировано"}</dd>
      <dt>Корпуса и подъезды</dt>
      <dd>{countsText(object)}</dd>
      {object.images.length > 0 ? (
        <dd className="register-photos">
          {object.images.slice(0, 3).map((key) => (
            <img key={key} src={fileUrl(key)} alt="" loading="lazy" />
          ))}
        </dd>
      ) : null}
      {rights.may("objects.blueprint.manage") ? (
        <dd>
          <Button onClick={() => navigate(page("/cabinet/objects/constructor/"))}>Конструктор сцены</Button>
        </dd>
      ) : null}
    </dl>
  );

  const liftsTab = (
    <div className="register-lifts">
      <div className="register-row-head">
        <strong>{lifts.length === 0 ? "Лифтов нет" : liftCountText(lifts.length)}</strong>
        {rights.may("objects.lift.create") || rights.may("objects.lift.update") ? (
          <Button size="small" onClick={() => navigate(page("/cabinet/objects/lifts/"))}>
            Управление
          </Button>
        ) : null}
      </div>
      {lifts.length > 5 ? (
        <Input
          allowClear
          placeholder="Расположение, модель или номер…"
          value={liftQuery}
          onChange={(event) => setLiftQuery(event.target.value)}
        />
      ) : null}
      {lifts.length === 0 ? <p className="register-empty">Лифты не добавлены.</p> : null}
      {lifts.length > 0 && shownLifts.length === 0 ? (
        <p className="register-empty">Лифты не найдены. Измените запрос.</p>
      ) : null}
      <ul className="register-list">
        {shownLifts.map(({ lift, stopping }) => (
          <li key={lift.id}>
            <button type="button" className="register-item" data-lift-id={lift.id} onClick={() => onOpenLift(lift.id)}>
              <span className="register-item-title">{liftTitle(lift)}</span>
              <span className="register-item-sub">{liftSummary(lift)}</span>
              <Tag color={stopping ? "red" : "green"}>{liftStateBadge(Boolean(stopping))}</Tag>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );

  const ticketsTab = <TicketRows tickets={open} lifts={lifts} navigate={navigate} empty="Открытых заявок нет." />;

  return (
    <section className={panel ? "register-card register-card--panel" : "register-card"} aria-label="Карточка объекта">
      <header className="register-card-head">
        <h2>{objectHeading(object)}</h2>
        {object.address ? <div className="register-card-sub">{object.address}</div> : null}
        <div className="register-card-state">
          <Tag color={stopped > 0 ? "red" : total === 0 ? "default" : "green"} data-testid="object-badge">
            {badge}
          </Tag>
          <span>{`${working} из ${total} в работе`}</span>
        </div>
      </header>
      <Tabs
        activeKey={tab}
        onChange={setTab}
        items={[
          { key: "overview", label: "Обзор", children: overview },
          { key: "lifts", label: "Лифты", children: liftsTab },
          { key: "tickets", label: "Заявки", children: ticketsTab },
          {
            key: "rooms",
            label: "Помещения",
            children: <RoomsTab objectId={objectId} lifts={lifts} navigate={navigate} />,
          },
        ]}
      />
      <footer className="register-card-foot">
        {panel ? (
          <Button type="primary" onClick={() => navigate(page("/cabinet/objects/view/"))}>
            Открыть объект
          </Button>
        ) : (
          <Button type="primary" onClick={() => navigate(page("/cabinet/objects/lifts/"))}>
            Управление лифтами
          </Button>
        )}
        {rights.may("objects.create") ? (
          <>
            <Button onClick={() => navigate(`/cabinet/admin/objects/?object=${encodeURIComponent(objectId)}`)}>
              Редактировать
            </Button>
            <Button onClick={() => navigate(`/cabinet/admin/qr-codes/?object=${encodeURIComponent(objectId)}`)}>
              QR-код
            </Button>
          </>
        ) : null}
      </footer>
    </section>
  );
}

export function TicketRows({
  tickets,
  lifts,
  navigate,
  empty,
}: {
  tickets: readonly Ticket[];
  lifts: readonly Lift[];
  navigate: (address: string) => void;
  empty: string;
}) {
  if (tickets.length === 0) return <p className="register-empty">{empty}</p>;
  const liftName = (t: Ticket) => {
    const lift = lifts.find((l) => String(l.id) === String(t.liftId));
    return lift ? liftTitle(lift) : (t.liftName ?? "");
  };
  return (
    <ul className="register-list">
      {tickets.map((t) => (
        <li key={t.id}>
          <button
            type="button"
            className="register-item"
            data-ticket-id={t.id}
            onClick={() => navigate(`/cabinet/tickets/view/?id=${encodeURIComponent(t.id)}`)}
          >
            <span className="register-item-title">{`№ ${t.shortId} · ${ticketTypeLabel(t.ticketType)}`}</span>
            {t.description ? <span className="register-item-sub">{t.description}</span> : null}
            <span className="register-item-sub">
              {[liftName(t), t.assignedMechanicName ?? "", relativeTime(t.createdAt)].filter(Boolean).join(" · ")}
            </span>
            <Tag>{statusLabel(t)}</Tag>
          </button>
        </li>
      ))}
    </ul>
  );
}
