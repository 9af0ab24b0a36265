// The tickets section: the tabs "Активные", "Предложенные" and "История" over the ticket store,
// with filters, search, bulk selection, the deferred delete and the review of proposed tickets.
// One screen serves the three addresses, so hidden tickets and a pending delete survive a tab
// change inside the section; leaving the section commits the pending action.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useStore } from "../../../core/store";
import { lazySection, usePerms, type CabinetScreen } from "../../../core/cabinet";
import { DeferredActions, UNDO_LABEL, formatDateTime } from "../../../core/format";
import { Alert, Button, CenteredMessage, Input, Radio, Select, VirtualList, useNotices } from "../../../core/ui";
import { ticketsApi } from "../api";
import type { Ticket } from "../model";
import { ticketsModule } from "../module";
import { useProposedTickets, useTickets } from "../views";
import { openCreateDialog } from "../create/state";
import { useProposedReview } from "./ProposedReview";
import { TicketCard, type CardAction } from "./TicketCard";
import {
  DELETE_FAILED,
  FILTER_LABELS,
  LIST_FILTERS,
  applyFilters,
  commitDelete,
  deletedNotice,
  filterOptions,
  keepVisible,
  listBase,
  monthGroups,
  type ChosenFilter,
  type FilterField,
  type ListKind,
} from "./model";
import { LIST_HEADINGS, LIST_PATHS, rememberList, rememberView, viewOf } from "./memory";
import { useDensity } from "./density";
import "./lists.css";

export const ARCHIVE_FAILED = "Не удалось архивировать заявку.";

// The object choice of a proposed ticket (a dialog) is fetched when it first opens.
const AcceptDialog = lazySection(() => import("./AcceptDialog")).part((m) => m.AcceptDialog);

const EMPTY_TEXTS: Record<ListKind, { title: string; text: string }> = {
  active: { title: "Активных заявок пока нет", text: "Создайте заявку или откройте «Историю»." },
  history: { title: "Выполненных заявок пока нет", text: "Выполненные и архивные заявки появятся здесь." },
  proposed: { title: "Нет заявок на проверку", text: "Заявки от жителей и из звонков." },
};

const SEARCH_PLACEHOLDER: Record<ListKind, string> = {
  active: "Поиск по заявкам",
  history: "Поиск по истории",
  proposed: "Поиск по заявкам",
};

const HEADINGS = LIST_HEADINGS;

const PATHS = LIST_PATHS;

export function listKindOf(url: string): ListKind {
  const path = url.split(/[?#]/)[0].replace(/\/+$/, "");
  if (path.endsWith("/proposed")) return "proposed";
  if (path.endsWith("/history")) return "history";
  return "active";
}

/** "now" for the live durations of the cards, refreshed every minute. */
function useMinute(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

type Row =
  { kind: "month"; key: string; title: string; count: number } | { kind: "ticket"; key: string; ticket: Ticket };

export const TicketLists: CabinetScreen = ({ url, active, navigate }) => {
  const kind = listKindOf(url);
  const [density, setDensity] = useDensity();
  // The ticket page leads back to the list it was opened from.
  useEffect(() => rememberList(kind), [kind]);
  const perms = usePerms(ticketsModule().capabilities);
  const { store, outbox, proposed } = ticketsModule();
  const notices = useNotices();
  const view = useTickets();
  const mayReview = perms.includes("tickets.proposed.list");
  const queue = useProposedTickets(mayReview);
  const manager = perms.includes("tickets.update.any");
  // The server removes tickets only for "tickets.delete"; offering it without would always fail.
  const mayDelete = manager && perms.includes("tickets.delete");
  const [deferred] = useState(() => new DeferredActions());
  const pending = useStore(deferred.state, (s) => s.pending);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());
  const [failure, setFailure] = useState("");

  // Leaving the section (or its tab) commits what waits for its undo period.
  useEffect(() => () => deferred.flush(), [deferred]);
  useEffect(() => {
    if (!active) deferred.flush();
  }, [active, deferred]);

  const hide = useCallback((ids: readonly string[]) => {
    setHidden((h) => new Set([...h, ...ids]));
  }, []);
  const unhide = useCallback((ids: readonly string[]) => {
    setHidden((h) => {
      const next = new Set(h);
      for (const id of ids) next.delete(id);
      return next;
    });
  }, []);

  const startDelete = useCallback(
    (ids: readonly string[]) => {
      if (!ids.length) return;
      // Starting a new notice commits the pending one first.
      deferred.flush();
      setFailure("");
      hide(ids);
      deferred.start({
        message: deletedNotice(ids.length),
        cancel: () => unhide(ids),
        commit: async () => {
          const { failed } = await commitDelete(ids, {
            isLocal: (id) => store.isLocal(id),
            discardTicket: (id) => outbox.discardTicket(id),
            remove: (id) => ticketsApi.remove(id),
            removeTickets: (done) => store.removeTickets(done),
          });
          // Deleted ones have left the store; only the failed ones come back.
          unhide(ids);
          if (failed.length) {
            setFailure(DELETE_FAILED);
            notices.message.error(DELETE_FAILED);
          }
        },
      });
    },
    [deferred, hide, unhide, store, outbox, notices],
  );

  const review = useProposedReview({
    deferred,
    proposed,
    store,
    notices,
    flushFirst: () => deferred.flush(),
    onFailure: setFailure,
  });

  const onAction = useCallback(
    (action: CardAction, ticket: Ticket) => {
      const page = `/cabinet/tickets/view/?id=${encodeURIComponent(ticket.id)}`;
      switch (action) {
        case "open":
          navigate(page);
          return;
        case "openNew":
          // The desktop shell opens a "document-" window for a new window of the site.
          window.open(page, "_blank");
          return;
        case "copy":
          void navigator.clipboard?.writeText(ticket.shortId).then(
            () => notices.message.success("Номер скопирован"),
            () => undefined,
          );
          return;
        case "edit":
          navigate(`${page}&edit=1`);
          return;
        case "fix":
          openCreateDialog(ticket.id);
          return;
        case "archive":
          ticketsApi.update(ticket.id, { status: "archived" }).then(
            (answer) => store.upsertFromServer(answer),
            () => notices.message.error(ARCHIVE_FAILED),
          );
          return;
        case "delete":
          startDelete([ticket.id]);
          return;
      }
    },
    [navigate, notices, store, startDelete],
  );

  const activeCount = useMemo(() => listBase("active", view.tickets, hidden).length, [view.tickets, hidden]);
  const source = kind === "proposed" ? queue.tickets : view.tickets;
  const base = useMemo(
    () => listBase(kind, source, kind === "proposed" ? review.hidden : hidden),
    [kind, source, hidden, review.hidden],
  );

  return (
    <section className="ticket-lists" aria-label={HEADINGS[kind]}>
      <div className="ticket-lists__top">
        <h2 className="ticket-lists__heading">{HEADINGS[kind]}</h2>
        <Radio.Group
          className="ticket-lists__density"
          aria-label="Вид списка"
          optionType="button"
          size="small"
          value={density}
          onChange={(e) => {
            // Positions of one look mean nothing in the other.
            rememberView(kind, { scroll: 0 });
            setDensity(e.target.value as "cards" | "compact");
          }}
          options={[
            { value: "cards", label: "Карточки" },
            { value: "compact", label: "Строки" },
          ]}
        />
        {kind === "active" && perms.includes("tickets.create") ? (
          <Button type="primary" onClick={() => openCreateDialog()}>
            Создать заявку
          </Button>
        ) : null}
      </div>
      <nav className="ticket-lists__tabs" aria-label="Разделы заявок" role="tablist">
        <SectionTab to={PATHS.active} current={kind === "active"} navigate={navigate}>
          Активные{view.ready ? <span className="ticket-lists__count">{activeCount}</span> : null}
        </SectionTab>
        {mayReview ? (
          <SectionTab to={PATHS.proposed} current={kind === "proposed"} navigate={navigate} highlighted>
            Предложенные
            <span className="ticket-lists__count">
              {queue.tickets.length - countHidden(queue.tickets, review.hidden)}
            </span>
          </SectionTab>
        ) : null}
        <SectionTab to={PATHS.history} current={kind === "history"} navigate={navigate}>
          История
        </SectionTab>
      </nav>
      {pending ? (
        <div className="ticket-lists__undo" role="status">
          <span>{pending.message}</span>
          <Button size="small" onClick={() => deferred.cancel(pending.id)}>
            {UNDO_LABEL}
          </Button>
        </div>
      ) : null}
      {failure ? <Alert type="error" showIcon title={failure} closable={{ onClose: () => setFailure("") }} /> : null}
      {kind === "proposed" && !mayReview ? (
        <CenteredMessage title="Нет доступа" text="Предложенные заявки доступны только с правом их проверки." />
      ) : (
        <ListBody
          key={kind}
          kind={kind}
          base={base}
          ready={kind === "proposed" ? queue.ready : view.ready}
          loading={kind === "proposed" ? queue.loading : view.loading}
          error={kind === "proposed" ? queue.error : view.error}
          syncedAt={kind === "proposed" ? queue.syncedAt : view.syncedAt}
          retry={kind === "proposed" ? queue.retry : view.retry}
          manager={manager}
          mayDelete={mayDelete && kind !== "proposed"}
          onAction={onAction}
          onDelete={(ids) => {
            notices.modal.confirm({
              title: `Удалить выбранные заявки: ${ids.length}?`,
              okText: "Удалить",
              okButtonProps: { danger: true },
              cancelText: "Отмена",
              onOk: () => startDelete(ids),
            });
          }}
          review={kind === "proposed" ? review : null}
          compact={density === "compact"}
        />
      )}
      {review.choice ? <AcceptDialog review={review} /> : null}
    </section>
  );
};

function countHidden(list: readonly Ticket[], hidden: ReadonlySet<string>): number {
  let n = 0;
  for (const t of list) if (hidden.has(t.id)) n++;
  return n;
}

function SectionTab(props: {
  to: string;
  current: boolean;
  highlighted?: boolean;
  navigate: (address: string) => void;
  children: React.ReactNode;
}) {
  return (
    <a
      role="tab"
      aria-selected={props.current}
      href={props.to}
      className={
        "ticket-lists__tab" +
        (props.current ? " ticket-lists__tab--current" : "") +
        (props.highlighted ? " ticket-lists__tab--highlighted" : "")
      }
      onClick={(e) => {
        e.preventDefault();
        props.navigate(props.to);
      }}
    >
      {props.children}
    </a>
  );
}

interface BodyProps {
  kind: ListKind;
  base: Ticket[];
  ready: boolean;
  loading: boolean;
  error: string;
  syncedAt: Date | null;
  retry: () => void;
  manager: boolean;
  mayDelete: boolean;
  onAction: (action: CardAction, ticket: Ticket) => void;
  onDelete: (ids: string[]) => void;
  review: ReturnType<typeof useProposedReview> | null;
  compact: boolean;
}

function ListBody(props: BodyProps) {
  const { kind, base } = props;
  const now = useMinute();
  // Search, filters and scroll are kept when the user opens a ticket and comes back.
  const [query, setQuery] = useState(() => viewOf(kind).query);
  const [filters, setFilters] = useState<ChosenFilter[]>(() => viewOf(kind).filters);
  useEffect(() => rememberView(kind, { query, filters }), [kind, query, filters]);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const shown = useMemo(() => applyFilters(base, filters, query), [base, filters, query]);
  const options = useMemo(
    () => new Map(LIST_FILTERS[kind].map((field) => [field, filterOptions(base, field)] as const)),
    [kind, base],
  );

  // The selection keeps only tickets still visible under the current filters and search.
  useEffect(() => {
    setSelected((s) => {
      const next = keepVisible(s, shown);
      return next.size === s.size ? s : next;
    });
  }, [shown]);

  const rows = useMemo<Row[]>(() => {
    if (kind !== "history") return shown.map((t) => ({ kind: "ticket", key: t.id, ticket: t }));
    const out: Row[] = [];
    for (const g of monthGroups(shown)) {
      out.push({ kind: "month", key: "m:" + g.period, title: g.title, count: g.count });
      for (const t of g.tickets) out.push({ kind: "ticket", key: t.id, ticket: t });
    }
    return out;
  }, [kind, shown]);

  const setFilter = (field: FilterField, value: string | undefined) =>
    setFilters((list) => {
      const rest = list.filter((f) => f.field !== field);
      return value === undefined ? rest : [...rest, { field, value }];
    });
  const onSelect = useCallback((id: string, on: boolean) => {
    setSelected((s) => {
      const next = new Set(s);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);

  const selectable = props.mayDelete;

  let body: React.ReactNode;
  if (props.loading) {
    body = (
      <div className="ticket-lists__skeleton" aria-busy="true">
        <p>Загрузка заявок…</p>
        {[0, 1, 2].map((i) => (
          <div key={i} className="ticket-card ticket-card--skeleton" />
        ))}
      </div>
    );
  } else if (props.error && !base.length) {
    body = (
      <Alert type="error" showIcon title={props.error} action={<Button onClick={props.retry}>Повторить</Button>} />
    );
  } else if (!base.length) {
    body = <CenteredMessage title={EMPTY_TEXTS[kind].title} text={EMPTY_TEXTS[kind].text} />;
  } else if (!shown.length) {
    body = (
      <CenteredMessage
        title="Заявки не найдены"
        actions={
          <>
            {query ? <Button onClick={() => setQuery("")}>Очистить поиск</Button> : null}
            {filters.length ? <Button onClick={() => setFilters([])}>Сбросить фильтры</Button> : null}
          </>
        }
      />
    );
  } else {
    body = (
      <VirtualList
        className="ticket-lists__list"
        aria-label={HEADINGS[kind]}
        items={rows}
        key={props.compact ? "compact" : "cards"}
        estimateSize={props.compact ? 36 : 156}
        initialOffset={viewOf(kind).scroll}
        onScrollOffset={(scroll) => rememberView(kind, { scroll })}
        height="calc(100vh - 280px)"
        getKey={(row) => row.key}
        renderItem={(row) =>
          row.kind === "month" ? (
            <h3 className="ticket-lists__month">
              {row.title} <span className="ticket-lists__count">{row.count}</span>
            </h3>
          ) : (
            <TicketCard
              ticket={row.ticket}
              now={now}
              manager={props.manager}
              mayDelete={props.mayDelete}
              selectable={selectable}
              selected={selected.has(row.ticket.id)}
              onSelect={onSelect}
              onAction={props.onAction}
              footer={props.review ? props.review.buttons(row.ticket) : undefined}
              compact={props.compact}
            />
          )
        }
      />
    );
  }

  return (
    <>
      {props.error && base.length ? (
        <Alert
          type="warning"
          showIcon
          title="Данные не обновлены"
          description={`${props.error}${props.syncedAt ? ` Последнее обновление: ${formatDateTime(props.syncedAt)}.` : ""}`}
          action={<Button onClick={props.retry}>Повторить</Button>}
        />
      ) : null}
      <div className="ticket-lists__tools">
        <Input.Search
          allowClear
          placeholder={SEARCH_PLACEHOLDER[kind]}
          aria-label={SEARCH_PLACEHOLDER[kind]}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {LIST_FILTERS[kind].map((field) => (
          <Select
            key={field}
            allowClear
            className="ticket-lists__filter"
            aria-label={FILTER_LABELS[field]}
            placeholder={FILTER_LABELS[field]}
            value={filters.find((f) => f.field === field)?.value}
            onChange={(value: string | undefined) => setFilter(field, value)}
            options={(options.get(field) ?? []).map((o) => ({
              value: o.value,
              label: (
                <span>
                  {o.value} <span className="ticket-lists__hint">{o.count}</span>
                </span>
              ),
            }))}
            popupMatchSelectWidth={false}
          />
        ))}
      </div>
      {selected.size ? (
        <div className="ticket-lists__selection" role="toolbar" aria-label="Выбранные заявки">
          <span>Выбрано: {selected.size}</span>
          <Button onClick={() => setSelected(new Set())}>Снять выбор</Button>
          <Button danger onClick={() => props.onDelete([...selected])}>
            Удалить
          </Button>
        </div>
      ) : null}
      {body}
    </>
  );
}
