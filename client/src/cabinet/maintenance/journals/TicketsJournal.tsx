// "Журналы заявок": the closed fault tickets of one kind (or both) for a period and an object,
// grouped by month, with the journal count, export, the deferred deletion of one row or of the
// chosen ones, and the ticket's own page in the side panel.
import { useCallback, useEffect, useMemo, useState } from "react";
import { lazySection, type WorkspaceContextValue } from "../../../core/cabinet";
import { failureText } from "../../../core/api";
import { DeferredActions, formatDate, formatTime, localDate } from "../../../core/format";
import {
  Alert,
  Button,
  CenteredMessage,
  Checkbox,
  DeferredToasts,
  Dropdown,
  Input,
  Select,
  Spin,
  Tag,
} from "../../../core/ui";
import type { Ticket } from "../../tickets";
import { ticketsApi } from "../../tickets/api";
import { lifecycleApi, statusLabel, ticketTypeLabel } from "../../tickets/lifecycle";
import type { ServiceObject } from "../../objects/model";
import { maintenanceModule } from "../module";
import { usePerms } from "../perms";
import { JournalsTabs } from "../tabs";
import { ExportDialog } from "./ExportDialog";
import { TICKET_JOURNALS, ticketJournal, ticketJournalKindOf, type TicketJournalKind } from "./kinds";
import { PeriodFilter } from "./PeriodFilter";
import { addressWith, parseFilterPeriod, periodRange } from "./period";
import { journalGroups } from "./ticketRows";
import "./journals.css";

// The ticket page comes with its own chunk (the one its address loads) when a row is opened.
const ticketPage = lazySection(() => import("../../tickets/page/section"));
const PanelTicketPage = ticketPage.screen((m) => m.TicketPage);
// Where the ticket page leaves to after a deletion or a discarded draft: the lists.
const TICKET_LISTS = /^\/cabinet\/tickets\/(proposed\/|history\/)?(\?|$)/;

export const LOAD_FAILED = "Не удалось загрузить заявки";
export const DELETE_FAILED = "Не удалось удалить заявки.";

function dayText(value: string): string {
  const day = localDate(value);
  if (!day) return "";
  const today = localDate(new Date());
  const yesterday = localDate(new Date(Date.now() - 86_400_000));
  const time = formatTime(value);
  if (day === today) return `Сегодня, ${time}`;
  if (day === yesterday) return `Вчера, ${time}`;
  const shown = new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)));
  const sameYear = day.slice(0, 4) === today.slice(0, 4);
  const date = shown.toLocaleDateString("ru-RU", {
    day: "numeric",
    month: "long",
    ...(sameYear ? {} : { year: "numeric" }),
  });
  return `${date}, ${time}`;
}

export function TicketsJournal(props: WorkspaceContextValue) {
  const { navigate, url, active } = props;
  const { ready, perms } = usePerms();
  const query = new URL(url, "http://local").searchParams;
  const fixedKind = ticketJournalKindOf(query.get("kind"));
  const chosenKind = fixedKind ?? ticketJournalKindOf(query.get("journal"));
  const kinds: TicketJournalKind[] = chosenKind ? [chosenKind] : ["lift", "comm"];
  const period = parseFilterPeriod(query.get("filterPeriod"));
  const range = periodRange(period);
  const objectId = query.get("object");
  const search = query.get("q") ?? "";
  const openedId = query.get("ticket");
  const mayExport = ready && perms.includes("tickets.export");
  const mayDelete = ready && perms.includes("tickets.delete");

  const [tickets, setTickets] = useState<Ticket[] | null>(null);
  const [loadError, setLoadError] = useState("");
  const [objects, setObjects] = useState<ServiceObject[]>([]);
  const [count, setCount] = useState<number | null>(null);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());
  const [failure, setFailure] = useState("");
  const [exporting, setExporting] = useState(false);
  const [reload, setReload] = useState(0);
  const [deferred] = useState(() => new DeferredActions());
  // The rows ticked after "Выбрать"; null when not choosing.
  const [chosen, setChosen] = useState<ReadonlySet<string> | null>(null);

  useEffect(() => () => deferred.flush(), [deferred]);
  useEffect(() => {
    if (!active) deferred.flush();
  }, [active, deferred]);

  useEffect(() => {
    let live = true;
    setLoadError("");
    ticketsApi.listAll(objectId ? { object_id: objectId } : {}).then(
      (all) => live && setTickets(all),
      (e) => live && setLoadError(failureText(e, LOAD_FAILED)),
    );
    return () => {
      live = false;
    };
  }, [objectId, reload]);

  useEffect(() => {
    const controller = new AbortController();
    maintenanceModule()
      .objects(controller.signal)
      .then(setObjects, () => undefined);
    return () => controller.abort();
  }, []);

  const kindsKey = kinds.join(",");
  useEffect(() => {
    let live = true;
    setCount(null);
    if (!mayExport && !perms.includes("journals.preview")) return;
    Promise.all(
      kindsKey.split(",").map((k) => lifecycleApi.journalCount(k as TicketJournalKind, range.from, range.to, objectId)),
    ).then(
      (totals) => live && setCount(totals.reduce((a, b) => a + b, 0)),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [kindsKey, range.from, range.to, objectId, mayExport, reload]);

  const groups = useMemo(
    () => journalGroups(tickets ?? [], { kinds, range, query: search, hidden }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [tickets, kindsKey, range.from, range.to, search, hidden],
  );
  const shown = groups.reduce((n, g) => n + g.tickets.length, 0);
  const total = search || count === null ? shown : count;

  const startDelete = useCallback(
    (ids: readonly string[]) => {
      deferred.flush();
      setFailure("");
      setHidden((h) => new Set([...h, ...ids]));
      const unhide = () =>
        setHidden((h) => {
          const next = new Set(h);
          for (const id of ids) next.delete(id);
          return next;
        });
      deferred.start({
        message: `Удалено: ${ids.length}`,
        cancel: unhide,
        commit: async () => {
          try {
            await Promise.all(ids.map((id) => ticketsApi.remove(id)));
          } catch (e) {
            unhide();
            setFailure(failureText(e, DELETE_FAILED));
          } finally {
            setReload((n) => n + 1);
          }
        },
      });
    },
    [deferred],
  );

  const openTicket = (id: string | null) => navigate(addressWith(url, "ticket", id), true);
  const closePanel = () => {
    openTicket(null);
    // The ticket may have changed in the panel: the rows read the server again.
    setReload((n) => n + 1);
  };
  const panelNavigate = (address: string, replace?: boolean, fresh?: boolean) => {
    if (TICKET_LISTS.test(address)) closePanel();
    else navigate(address, replace, fresh);
  };
  const shownIds = groups.flatMap((g) => g.tickets.map((t) => t.id));
  const chosenShown = chosen ? shownIds.filter((id) => chosen.has(id)) : [];
  const toggle = (id: string) =>
    setChosen((c) => {
      const next = new Set(c ?? []);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const deleteChosen = () => {
    if (chosenShown.length === 0) return;
    if (openedId && chosenShown.includes(openedId)) openTicket(null);
    startDelete(chosenShown);
    setChosen(null);
  };

  const title = fixedKind ? ticketJournal(fixedKind).title : "Журналы заявок";
  const journalChip = !fixedKind && chosenKind ? [{ key: "journal", label: ticketJournal(chosenKind).title }] : [];

  return (
    <section className="jr-page" aria-label={title}>
      <JournalsTabs set="journals" current="/cabinet/journals/" navigate={navigate} />
      <a
        className="jr-back"
        href="/cabinet/journals/"
        onClick={(e) => {
          e.preventDefault();
          navigate("/cabinet/journals/");
        }}
      >
        Журналы
      </a>
      <div className="jr-page__top">
        <h2>
          {title}{" "}
          <span className="jr-count" aria-label="Записей">
            {total}
          </span>
        </h2>
        <Button type="primary" disabled={!mayExport} onClick={() => setExporting(true)}>
          Экспорт
        </Button>
      </div>
      {fixedKind ? <p className="jr-hint">{ticketJournal(fixedKind).hint}</p> : null}
      <Input.Search
        aria-label="Поиск"
        placeholder="Номер, адрес, описание"
        allowClear
        defaultValue={search}
        onSearch={(v) => navigate(addressWith(url, "q", v.trim() || null), true)}
      />
      <PeriodFilter
        url={url}
        navigate={navigate}
        objects={objects}
        extraKeys={["journal"]}
        extraChips={journalChip}
        extra={
          fixedKind ? null : (
            <Select
              aria-label="Журнал"
              placeholder="Оба журнала"
              allowClear
              value={chosenKind ?? undefined}
              options={TICKET_JOURNALS.map((j) => ({ value: j.kind, label: j.title }))}
              onChange={(v: string | undefined) => navigate(addressWith(url, "journal", v ?? null), true)}
            />
          )
        }
      />
      {failure ? <Alert type="error" showIcon title={failure} closable={{ onClose: () => setFailure("") }} /> : null}
      {loadError ? (
        <Alert
          type="error"
          showIcon
          title={loadError}
          action={
            <Button size="small" onClick={() => setReload((n) => n + 1)}>
              Повторить
            </Button>
          }
        />
      ) : null}
      {tickets === null && !loadError ? (
        <Spin />
      ) : tickets !== null && shown === 0 ? (
        search ? (
          <CenteredMessage title="Записи не найдены" text="Измените запрос или период." />
        ) : (
          <CenteredMessage title="За период записей нет" text="Закрытых заявок этого вида за период не было." />
        )
      ) : (
        <div className={openedId ? "jr-split jr-split--open" : "jr-split"}>
          <section className="jr-entries" aria-label="Записи журнала">
            {chosen ? (
              <div className="jr-choosing" role="toolbar" aria-label="Выбранные записи">
                <span>Выбрано: {chosenShown.length}</span>
                <Button size="small" onClick={() => setChosen(new Set(shownIds))}>
                  Выбрать все
                </Button>
                <Button size="small" danger disabled={chosenShown.length === 0} onClick={deleteChosen}>
                  Удалить
                </Button>
                <Button size="small" onClick={() => setChosen(null)}>
                  Отмена
                </Button>
              </div>
            ) : null}
            {groups.map((g) => (
              <section key={g.title} className="jr-group" aria-label={g.title}>
                <h3>{g.title}</h3>
                <ul className="jr-rows">
                  {g.tickets.map((t) => (
                    <TicketRow
                      key={t.id}
                      ticket={t}
                      mayDelete={mayDelete}
                      opened={t.id === openedId}
                      chosen={chosen ? chosen.has(t.id) : null}
                      onOpen={() => openTicket(t.id)}
                      onChoose={() => (chosen ? toggle(t.id) : setChosen(new Set([t.id])))}
                      onDelete={() => {
                        if (t.id === openedId) openTicket(null);
                        startDelete([t.id]);
                      }}
                    />
                  ))}
                </ul>
              </section>
            ))}
          </section>
          {openedId ? (
            <aside className="jr-panel" aria-label="Детали заявки">
              <div className="jr-panel__top">
                <strong>Детали заявки</strong>
                <Button size="small" aria-label="Закрыть детали заявки" onClick={closePanel}>
                  ✕
                </Button>
              </div>
              <PanelTicketPage
                key={openedId}
                url={`/cabinet/tickets/view/?id=${encodeURIComponent(openedId)}`}
                active={active}
                navigate={panelNavigate}
                embedded
              />
            </aside>
          ) : null}
        </div>
      )}
      <ExportDialog
        open={exporting}
        onClose={() => setExporting(false)}
        seed={range}
        objects={objects.length > 1 ? objects.map((o) => ({ id: o.id, title: o.title })) : undefined}
        presetObjectId={objectId}
        journals={fixedKind ? undefined : TICKET_JOURNALS.map((j) => ({ value: j.kind, label: j.title }))}
        onExport={(r) =>
          lifecycleApi.exportJournal({
            kind: (fixedKind ?? r.journal ?? "lift") as TicketJournalKind,
            from: r.from,
            to: r.to,
            objectId: r.objectId,
            liftId: r.liftId,
            journalNumber: r.journalNumber,
          })
        }
      />
      <DeferredToasts actions={[deferred]} />
    </section>
  );
}

function TicketRow(props: {
  ticket: Ticket;
  mayDelete: boolean;
  opened: boolean;
  chosen: boolean | null;
  onOpen: () => void;
  onChoose: () => void;
  onDelete: () => void;
}) {
  const t = props.ticket;
  const items = [
    { key: "open", label: "Открыть" },
    ...(props.mayDelete
      ? [
          { key: "choose", label: "Выбрать" },
          { key: "delete", label: "Удалить", danger: true },
        ]
      : []),
  ];
  const run = (key: string) =>
    key === "open" ? props.onOpen() : key === "choose" ? props.onChoose() : props.onDelete();
  return (
    <li
      className={props.opened ? "jr-row jr-row--opened" : "jr-row"}
      aria-label={`Заявка ${t.shortId}`}
      aria-current={props.opened ? "true" : undefined}
    >
      {props.chosen !== null ? (
        <Checkbox aria-label={`Выбрать заявку ${t.shortId}`} checked={props.chosen} onChange={props.onChoose} />
      ) : null}
      <div
        className="jr-row__main"
        role="button"
        tabIndex={0}
        onClick={() => (props.chosen !== null ? props.onChoose() : props.onOpen())}
        onKeyDown={(e) => {
          if (e.key !== "Enter" && e.key !== " ") return;
          e.preventDefault();
          if (props.chosen !== null) props.onChoose();
          else props.onOpen();
        }}
      >
        <strong>{t.objectName || "Объект не указан"}</strong>
        <span className="jr-row__id">
          {t.shortId} · {dayText(t.createdAt) || formatDate(t.createdAt)}
        </span>
        <span>
          <Tag>{statusLabel(t)}</Tag>
          <Tag>{ticketTypeLabel(t.ticketType) || "Заявка"}</Tag>
        </span>
        <span>{t.liftName || "Лифт не указан"}</span>
        <span>{t.completionReport || t.description}</span>
        <span className="jr-row__facts">
          Создатель: {t.creatorName || "Не указан"} · Механик: {t.assignedMechanicName || "Не назначен"}
        </span>
      </div>
      <Dropdown trigger={["click"]} menu={{ items, onClick: ({ key }) => run(key) }}>
        <Button aria-label={`Действия: заявка ${t.shortId}`}>⋯</Button>
      </Dropdown>
    </li>
  );
}
