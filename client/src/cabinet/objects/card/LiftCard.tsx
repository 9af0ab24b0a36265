// The lift card: the full page "/cabinet/objects/lift/?id=&liftId=&tab=" and the catalog's side
// panel (where the tab lives in screen state).
import { Suspense, useEffect, useMemo, useState } from "react";
import { PUBLIC_SITE_URL } from "../../../core/config";
import { formatDate, formatDateTime } from "../../../core/format";
import { useStore } from "../../../core/store";
import { Alert, Button, Spin, Switch, Tabs, Tag, copyText } from "../../../core/ui";
import { ticketTypeLabel } from "../../tickets";
import { liftsApi } from "../api";
import { OBJECT_FAILURES, failureText } from "../errors";
import {
  displayNumber,
  isTicketOpen,
  liftKindLabel,
  liftPublicUrl,
  liftStateBadge,
  liftSummary,
  liftTitle,
  registrationLine,
  stoppingTicket,
  type Lift,
  type PublicPortal,
} from "../model";
import { ObjectLiftsStore } from "../store";
import { TicketRows } from "./ObjectCard";
import { LiftDialog } from "./LiftDialog";
import {
  liftCardSections,
  liftCardTabs,
  liftTickets,
  ticketsInLastYear,
  useLiveTickets,
  useRegisterRights,
} from "./shared";

export const LIFT_TABS = ["passport", "tickets", "journal", "inspections"] as const;
export type LiftTab = string;

export interface LiftCardProps {
  objectId: string;
  liftId: string;
  tab: LiftTab;
  onTab: (tab: LiftTab) => void;
  navigate: (address: string, replace?: boolean) => void;
  /** In the catalog's side panel: "К объекту" goes back to the object card. */
  onBack?: () => void;
}

export const COPIED_MS = 1600;

/** The link as shown: without its scheme. */
export function withoutScheme(url: string): string {
  return url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
}

function CopyButton({ text, label }: { text: string; label: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <Button size="small" aria-label={label} onClick={() => void copyText(text).then((ok) => ok && setCopied(true))}>
      {copied ? "Скопировано" : "Копировать"}
    </Button>
  );
}

function ResidentPage({ liftId, mayChange }: { liftId: string; mayChange: boolean }) {
  const [portal, setPortal] = useState<PublicPortal | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let gone = false;
    setPortal(null);
    setError("");
    liftsApi.getPortal(liftId).then(
      (answer) => !gone && setPortal(answer),
      (failure: unknown) => !gone && setError(failureText(failure, OBJECT_FAILURES.portalRead)),
    );
    return () => {
      gone = true;
    };
  }, [liftId]);

  const toggle = async (enabled: boolean) => {
    setBusy(true);
    setError("");
    try {
      setPortal(await liftsApi.setPortal(liftId, enabled));
    } catch (failure) {
      setError(failureText(failure, OBJECT_FAILURES.portalChange));
    } finally {
      setBusy(false);
    }
  };

  const link = portal?.enabled && portal.token ? liftPublicUrl(PUBLIC_SITE_URL, portal.token) : "";
  return (
    <section className="register-resident" aria-label="Страница для жителей">
      <h3>Страница для жителей</h3>
      <label className="register-switch">
        <Switch
          aria-label="Доступ по QR-коду"
          checked={Boolean(portal?.enabled)}
          loading={busy}
          disabled={!mayChange || portal === null}
          onChange={(on) => void toggle(on)}
        />
        <span>Доступ по QR-коду</span>
      </label>
      {error ? <Alert type="error" showIcon title={error} /> : null}
      {link ? (
        <div className="register-link">
          <span data-testid="resident-link">{withoutScheme(link)}</span>
          <CopyButton text={link} label="Копировать ссылку" />
        </div>
      ) : null}
      {portal?.enabled && portal.telegram_url ? (
        <div className="register-link">
          <span data-testid="resident-messenger-link">{withoutScheme(portal.telegram_url)}</span>
          <CopyButton text={portal.telegram_url} label="Копировать ссылку мессенджера" />
        </div>
      ) : null}
    </section>
  );
}

function Passport({ lift }: { lift: Lift }) {
  const registration = registrationLine(lift);
  return (
    <dl className="register-facts">
      <dt>Модель</dt>
      <dd>{lift.modelName?.trim() || "Не указана"}</dd>
      <dt>Вид</dt>
      <dd>{liftKindLabel(lift.kind)}</dd>
      <dt>Зав. номер</dt>
      <dd>{lift.factoryNumber?.trim() || "Не указан"}</dd>
      {registration ? (
        <>
          <dt>Рег. номер</dt>
          <dd>{registration}</dd>
        </>
      ) : null}
      {lift.entrance?.trim() ? (
        <>
          <dt>Подъезд</dt>
          <dd>{lift.entrance}</dd>
        </>
      ) : null}
      <dt>Остановок</dt>
      <dd>{lift.stopsCount > 0 ? lift.stopsCount : "Не указано"}</dd>
      <dt>Грузоподъемность</dt>
      <dd>{lift.capacity > 0 ? `${lift.capacity} кг` : "Не указана"}</dd>
    </dl>
  );
}

export function LiftCard({ objectId, liftId, tab, onTab, navigate, onBack }: LiftCardProps) {
  const store = useMemo(() => new ObjectLiftsStore(objectId), [objectId]);
  const lifts = useStore(store, (s) => s.lifts);
  const loaded = useStore(store, (s) => s.loaded);
  const error = useStore(store, (s) => s.error);
  const live = useLiveTickets();
  const rights = useRegisterRights();
  const [editing, setEditing] = useState(false);

  useEffect(() => {
    const abort = new AbortController();
    void store.load(abort.signal);
    return () => abort.abort();
  }, [store]);

  const lift = lifts.find((entry) => String(entry.id) === String(liftId)) ?? null;
  const tickets = useMemo(() => liftTickets(live.tickets, liftId), [live.tickets, liftId]);
  const stopping = useMemo(() => stoppingTicket(liftId, live.tickets), [live.tickets, liftId]);

  const back = onBack ? (
    <Button type="link" onClick={onBack}>
      К объекту
    </Button>
  ) : null;

  if (!loaded && !error) return <Spin aria-label="Загрузка лифта" />;
  if (!loaded && error)
    return (
      <>
        {back}
        <Alert
          type="error"
          showIcon
          title={error === OBJECT_FAILURES.objectLifts ? OBJECT_FAILURES.getLift : error}
          action={<Button onClick={() => void store.load()}>Повторить</Button>}
        />
      </>
    );
  if (!lift)
    return (
      <>
        {back}
        <Alert type="warning" showIcon title={OBJECT_FAILURES.liftNotFound} />
      </>
    );

  const open = tickets.filter(isTicketOpen).length;
  const extraTabs = liftCardTabs().filter((t) => !t.perm || rights.has(t.perm));
  const sections = liftCardSections().filter((section) => !section.perm || rights.has(section.perm));
  const number = displayNumber(lift);
  const shown = tab === "tickets" || extraTabs.some((t) => t.key === tab) ? tab : "passport";

  const overview = (
    <>
      <dl className="register-facts">
        <dt>Следующее ТО</dt>
        <dd>{lift.nextServiceDate ? formatDate(lift.nextServiceDate) : "Не запланировано"}</dd>
        <dt>Открытых заявок</dt>
        <dd data-testid="lift-open-tickets">{open}</dd>
        <dt>Заявок за год</dt>
        <dd>{ticketsInLastYear(tickets, Date.now())}</dd>
      </dl>
      <Passport lift={lift} />
      <Suspense fallback={null}>
        {sections.map(({ Component }, index) => (
          <Component key={index} objectId={objectId} lift={lift} />
        ))}
      </Suspense>
      <ResidentPage liftId={lift.id} mayChange={rights.may("objects.create")} />
    </>
  );

  return (
    <section className="register-card" aria-label="Карточка лифта">
      {back}
      <header className="register-card-head">
        <h2>{liftTitle(lift)}</h2>
        <div className="register-card-sub">{liftSummary(lift) || (number ? `№ ${number}` : "")}</div>
        <div className="register-card-state">
          <Tag color={stopping ? "red" : "green"} data-testid="lift-badge">
            {liftStateBadge(Boolean(stopping))}
          </Tag>
          {rights.may("objects.lift.update") ? (
            <Button size="small" onClick={() => setEditing(true)}>
              Редактировать
            </Button>
          ) : null}
        </div>
      </header>
      {stopping ? (
        <Alert
          type="error"
          showIcon
          role="alert"
          title={`Лифт стоит с ${formatDateTime(stopping.eventTime || stopping.createdAt)}`}
          description={
            <div className="register-alert">
              <div>
                {[
                  ticketTypeLabel(stopping.ticketType),
                  stopping.assignedMechanicName ?? "",
                  `Заявка № ${stopping.shortId}`,
                ]
                  .filter(Boolean)
                  .join(" · ")}
              </div>
              <Button
                type="primary"
                onClick={() => navigate(`/cabinet/tickets/view/?id=${encodeURIComponent(stopping.id)}`)}
              >
                {`Открыть заявку № ${stopping.shortId}`}
              </Button>
            </div>
          }
        />
      ) : null}
      <Tabs
        activeKey={shown}
        onChange={onTab}
        items={[
          { key: "passport", label: "Обзор", children: overview },
          {
            key: "tickets",
            label: `Заявки ${tickets.length}`,
            children: <TicketRows tickets={tickets} lifts={lifts} navigate={navigate} empty="Заявок нет." />,
          },
          ...extraTabs.map((t) => ({
            key: t.key,
            label: t.label,
            children: <t.Component objectId={objectId} lift={lift} />,
          })),
        ]}
      />
      <LiftDialog store={store} lift={lift} open={editing} onClose={() => setEditing(false)} />
    </section>
  );
}
