// "Работа" (/cabinet/work/): the month's visits by state with their tabs, search and filters, one
// visit's detail beside the list, closing a visit and moving it. Everything the screen shows is in
// its address (month, tab, selected visit, "only mine", search).
import { useEffect, useMemo, useState } from "react";
import type { WorkspaceContextValue } from "../../../core/cabinet";
import { useAccount } from "../../../core/accounts";
import { shiftPeriod } from "../../../core/format";
import { Button, Dropdown, Input, Select, Tag, useNotices, type MenuProps } from "../../../core/ui";
import { maintenanceModule } from "../module";
import { useChangeNotices } from "../notices";
import { usePerms } from "../perms";
import { JournalsTabs } from "../tabs";
import { MoveVisitDialog } from "../plan/dialogs";
import {
  INFO_TOAST_MS,
  dayLabel,
  liftFactsOf,
  monthTitle,
  today as companyToday,
  visitRow,
  type Visit,
  type VisitRow,
} from "../model";
import { workApi as defaultWorkApi, type WorkApi } from "./api";
import { CloseVisitDialog } from "./CloseVisitDialog";
import { VisitDetail } from "./VisitDetail";
import {
  TABS,
  WORK_PATH,
  dueText,
  monthChoices,
  parseWorkQuery,
  tabCounts,
  tabRows,
  visitDescription,
  visitPlace,
  visitState,
  visitStatus,
  workAddress,
  workRows,
  type WorkQuery,
} from "./model";
import "./work.css";

/** The visits are built from the maintenance records, the schedule and the inspections. */
const WORK_NOTICES = ["maintenance", "inspections"];

type Load = { state: "loading" } | { state: "error"; last?: VisitRow[] } | { state: "ready"; rows: VisitRow[] };

let injectedWorkApi: WorkApi | null = null;
/** For tests: the screen's own calls over fakes (null: the real ones). */
export function installWorkApi(api: WorkApi | null): void {
  injectedWorkApi = api;
}

function rowsOf(answer: unknown): VisitRow[] {
  const visits = ((answer as { visits?: Visit[] } | null)?.visits ?? []).map((v) => ({ ...v, works: v.works ?? [] }));
  const lifts = liftFactsOf(visits);
  return visits.map((v) => visitRow(v, new Map(), lifts));
}

export function WorkScreen(props: WorkspaceContextValue) {
  const { api } = maintenanceModule();
  const work = injectedWorkApi ?? defaultWorkApi;
  const notices = useNotices();
  const { ready, perms } = usePerms();
  const may = (...any: string[]) => !ready || any.some((p) => perms.includes(p));
  const userId = useAccount((s) => (s.user?.id === undefined || s.user?.id === null ? null : String(s.user.id)));
  const today = companyToday();
  const current = today.slice(0, 7);
  const query = parseWorkQuery(props.url, today);
  const planner = may("maintenance.plan");
  const seesAll = may("maintenance.plan", "maintenance.complete.any", "maintenance.update.any");
  const mayCompleteMaintenance = may("maintenance.update", "maintenance.update.any", "maintenance.complete.any");
  const mayCompleteInspection = may("inspection.update", "inspection.update.any", "inspection.complete.any");
  const mayMove = may("maintenance.plan", "maintenance.plan.own");
  const seesInspections = may("inspection.view");

  const previous = shiftPeriod(query.month, -1);
  const periods = [query.month, previous];
  if (query.period && !periods.includes(query.period)) periods.push(query.period);
  const periodsKey = periods.join(",");
  const [loads, setLoads] = useState<Record<string, Load>>({});
  const [tick, setTick] = useState(0);
  const mechanicId = seesAll ? undefined : (userId ?? undefined);

  useEffect(() => {
    let live = true;
    for (const period of periodsKey.split(",")) {
      setLoads((prev) => (prev[period]?.state === "ready" ? prev : { ...prev, [period]: { state: "loading" } }));
      api.visits(period, { mechanicId }).then(
        (answer) => live && setLoads((prev) => ({ ...prev, [period]: { state: "ready", rows: rowsOf(answer) } })),
        () =>
          live &&
          setLoads((prev) => {
            const was = prev[period];
            const last = was?.state === "ready" ? was.rows : was?.state === "error" ? was.last : undefined;
            return { ...prev, [period]: { state: "error", last } };
          }),
      );
    }
    return () => {
      live = false;
    };
  }, [api, periodsKey, mechanicId, tick]);

  const rowsFor = (period: string): VisitRow[] => {
    const l = loads[period];
    return l?.state === "ready" ? l.rows : l?.state === "error" ? (l.last ?? []) : [];
  };
  const chosenLoad = loads[query.month];
  const listLoading = !chosenLoad || chosenLoad.state === "loading";
  const listFailed = periods.slice(0, 2).some((p) => loads[p]?.state === "error");
  const rows = useMemo(
    () =>
      workRows({
        previous: rowsFor(previous),
        chosen: rowsFor(query.month),
        mine: query.mine,
        userId,
        today,
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [loads, previous, query.month, query.mine, userId, today],
  );
  const counts = tabCounts(rows, today);
  const shown = tabRows(rows, query.view, query.q, today);
  const selected = query.visit
    ? (rowsFor(query.period ?? "").find((r) => r.key === query.visit) ??
      rows.find((r) => r.key === query.visit) ??
      null)
    : null;
  const selectedLoad = query.period ? loads[query.period] : undefined;

  const go = (change: Partial<WorkQuery>, replace = false) =>
    props.navigate(workAddress({ ...query, ...change }, today), replace);
  const reload = () => setTick((t) => t + 1);
  // Another user's change reloads the months shown; rows already shown stay until the answer.
  useChangeNotices(WORK_NOTICES, reload);

  const [closing, setClosing] = useState<{ key: string; open: boolean } | null>(null);
  const [moving, setMoving] = useState<VisitRow | null>(null);
  const closingRow = closing ? (selected?.key === closing.key ? selected : null) : null;
  const mayCompleteRow = (r: VisitRow) => mayCompleteMaintenance && (!r.withInspection || mayCompleteInspection);
  const mayMoveRow = (r: VisitRow) =>
    mayMove && r.date.slice(0, 7) === current && visitState(r, today) === "planned" && r.state !== "done";

  const menu: MenuProps["items"] = [
    { key: "/cabinet/work/maintenance/", label: "ТО по лифтам" },
    ...(seesInspections ? [{ key: "/cabinet/work/inspections/", label: "Осмотры по лифтам" }] : []),
    ...(planner
      ? [
          { type: "divider" as const },
          { key: "/cabinet/work/plan/", label: "План ТО" },
          { key: "/cabinet/work/setup/", label: "Настройка" },
        ]
      : []),
  ];

  return (
    <section className="mt-work">
      <JournalsTabs set="work" current={WORK_PATH} navigate={props.navigate} />
      <header className="mt-work__head">
        <h1>Работа</h1>
        <Dropdown menu={{ items: menu, onClick: ({ key }) => props.navigate(key) }} trigger={["click"]}>
          <Button aria-label="Разделы осмотров и ТО">Разделы осмотров и ТО</Button>
        </Dropdown>
      </header>
      <div className="mt-work__filters">
        <Input
          allowClear
          aria-label="Поиск выездов"
          placeholder="Дом, адрес или лифт"
          value={query.q}
          onChange={(e) => go({ q: e.target.value }, true)}
        />
        <label className="mt-work__filter">
          <span>Месяц</span>
          <Select
            aria-label="Месяц"
            value={query.month}
            style={{ minWidth: 180 }}
            onChange={(month: string) => go({ month, visit: null, period: null })}
            options={monthChoices(today).map((p) => ({ value: p, label: monthTitle(p) }))}
          />
        </label>
        {planner && (
          <label className="mt-work__filter">
            <span>Механик</span>
            <Select
              aria-label="Механик"
              allowClear
              placeholder="Все"
              value={query.mine ? "mine" : undefined}
              style={{ minWidth: 140 }}
              onChange={(v?: string) => go({ mine: v === "mine", visit: null, period: null })}
              options={[{ value: "mine", label: "Только мои" }]}
            />
          </label>
        )}
        {query.month !== current && (
          <Tag closable onClose={() => go({ month: current, visit: null, period: null })}>
            {monthTitle(query.month)}
          </Tag>
        )}
      </div>
      <div className="mt-work__body">
        <section className="mt-work__list" aria-label="Список выездов">
          <div className="mt-work-tabs" role="tablist" aria-label="Статусы выездов">
            {TABS.map((t) => (
              <button
                key={t.view}
                type="button"
                role="tab"
                aria-selected={query.view === t.view}
                className={query.view === t.view ? "mt-work-tab mt-work-tab--current" : "mt-work-tab"}
                onClick={() => go({ view: t.view, visit: null, period: null })}
              >
                {t.label} <span className="mt-work-tab__count">{counts[t.view]}</span>
              </button>
            ))}
          </div>
          {listFailed && rows.length > 0 && (
            <div className="mt-panel mt-panel--warn" role="alert">
              <b>Данные не обновлены</b> <Button onClick={reload}>Повторить</Button>
            </div>
          )}
          {listLoading && rows.length === 0 ? (
            <p>Загрузка выездов…</p>
          ) : listFailed && rows.length === 0 ? (
            <div className="mt-panel mt-panel--error" role="alert">
              <p>Не удалось загрузить выезды.</p>
              <Button onClick={reload}>Повторить</Button>
            </div>
          ) : shown.length === 0 ? (
            query.q || query.mine ? (
              <div className="mt-panel">
                <p>Выезды не найдены</p>
                <Button onClick={() => go({ q: "", mine: false, visit: null, period: null })}>Сбросить</Button>
              </div>
            ) : (
              <p className="mt-panel">{TABS.find((t) => t.view === query.view)?.empty}</p>
            )
          ) : (
            <ul className="mt-work-cards">
              {shown.map((r) => (
                <VisitCard
                  key={r.key}
                  row={r}
                  today={today}
                  current={r.key === query.visit}
                  href={workAddress(
                    {
                      ...query,
                      view: visitState(r, today),
                      visit: r.key,
                      period: r.visit.works[0]?.period || r.date.slice(0, 7),
                    },
                    today,
                  )}
                  navigate={props.navigate}
                />
              ))}
            </ul>
          )}
        </section>
        {query.visit &&
          (selected ? (
            <VisitDetail
              row={selected}
              today={today}
              returnTo={workAddress(query, today)}
              mayComplete={mayCompleteRow(selected)}
              mayMove={mayMoveRow(selected)}
              seesInspections={seesInspections}
              api={api}
              workApi={work}
              navigate={props.navigate}
              onClose={() => go({ visit: null, period: null })}
              onComplete={() => setClosing({ key: selected.key, open: true })}
              onMove={() => setMoving(selected)}
            />
          ) : (
            <aside className="mt-work-detail" aria-label="Детали выезда">
              {!selectedLoad || selectedLoad.state === "loading" ? (
                <p>Загрузка выезда…</p>
              ) : (
                <div className="mt-panel mt-panel--error" role="alert">
                  <p>Выезд не найден.</p>
                  <Button onClick={reload}>Повторить</Button>
                </div>
              )}
            </aside>
          ))}
      </div>
      {closing && closingRow && (
        <CloseVisitDialog
          key={closing.key}
          row={closingRow}
          open={closing.open}
          today={today}
          api={work}
          onCancel={() => setClosing({ ...closing, open: false })}
          onClosed={(notice) => {
            setClosing(null);
            void notices.message.info({ content: notice, duration: INFO_TOAST_MS / 1000 });
            reload();
            go({ visit: null, period: null }, true);
          }}
        />
      )}
      {moving && (
        <MoveVisitDialog row={moving} today={today} api={api} onClose={() => setMoving(null)} onMoved={reload} />
      )}
    </section>
  );
}

function VisitCard(props: {
  row: VisitRow;
  today: string;
  current: boolean;
  href: string;
  navigate: (address: string) => void;
}) {
  const { row, today } = props;
  const day = dayLabel(row.date);
  const done = row.state === "done";
  return (
    <li>
      <a
        href={props.href}
        aria-label={`Выезд: ${row.title}, ${day}`}
        aria-current={props.current ? "true" : undefined}
        className={props.current ? "mt-work-card mt-work-card--current" : "mt-work-card"}
        onClick={(e) => {
          e.preventDefault();
          props.navigate(props.href);
        }}
      >
        <div className="mt-work-card__top">
          <span>{day}</span>{" "}
          <b className={`mt-work-status mt-work-status--${visitState(row, today)}`}>{visitStatus(row, today)}</b>
        </div>
        <h3>{row.title}</h3>
        <p>{visitPlace(row)}</p>
        {row.chips.length > 0 && <p className="mt-work-chips">{row.chips.join(" · ")}</p>}
        <p className="mt-work-card__desc">{visitDescription(row)}</p>
        <div className="mt-work-progress" aria-hidden="true">
          {row.lifts.map((l) => (
            <span
              key={l.assetId}
              className={l.done ? "mt-work-progress__seg mt-work-progress__seg--done" : "mt-work-progress__seg"}
            />
          ))}
        </div>
        <small>
          {row.doneLifts} из {row.lifts.length} · {done ? day : dueText(row.date, today)}
        </small>
        <dl className="mt-work-facts">
          <dt>План</dt>
          <dd>{row.shifted ? "Перенесен" : "По регламенту"}</dd>
          <dt>Механик</dt>
          <dd>{row.mechanicName || "Не назначен"}</dd>
        </dl>
      </a>
    </li>
  );
}
