// The month plan board ("План ТО"): the month's visits over engineers and days, the visit list,
// and the planner's moves, hand-overs and the month's layout.
import { useEffect, useMemo, useState } from "react";
import type { WorkspaceContextValue } from "../../../core/cabinet";
import { Button, Input, Modal, Radio, Tooltip, useNotices } from "../../../core/ui";
import { shiftPeriod } from "../../../core/format";
import { maintenanceModule } from "../module";
import { usePerms } from "../perms";
import { JournalsTabs } from "../tabs";
import {
  INFO_TOAST_MS,
  LIFT_FORMS,
  dayLabel,
  liftCount,
  liftFactsOf,
  monthDates,
  monthTitle,
  plural,
  today as companyToday,
  visitRow,
  worksLabel,
  type LayoutPreview,
  type PlanSettings,
  type Visit,
  type VisitRow,
  type VisitsAnswer,
  type WorkcalDay,
} from "../model";
import {
  boardDays,
  boardEngineers,
  boardMetrics,
  cellView,
  dayOfVisits,
  defaultSelection,
  listRows,
  liftsOn,
  type Selection,
  type StateFilter,
} from "./board";
import { HandOverDialog, MoveVisitDialog } from "./dialogs";
import "./plan.css";

type Load<T> = { state: "loading" } | { state: "error" } | { state: "ready"; data: T };

const METRIC_TITLES = ["Лифтов в плане", "Выполнено", "Предстоит", "Срок выезда прошел"] as const;
const MECHANIC_FORMS = ["механик", "механика", "механиков"] as const;
const VISIT_FORMS = ["выезд", "выезда", "выездов"] as const;

function asVisits(answer: unknown): VisitsAnswer {
  const a = (answer ?? {}) as Partial<VisitsAnswer>;
  const visits = (Array.isArray(a.visits) ? a.visits : []).map((v: Visit) => ({ ...v, works: v.works ?? [] }));
  return { visits, counts: a.counts ?? { unassigned: 0, done: 0, works: 0 } };
}

function RetryPanel(props: { what: string; retry: () => void }) {
  return (
    <div className="mt-panel mt-panel--error" role="alert">
      <p>Не удалось загрузить {props.what}.</p>
      <Button onClick={props.retry}>Повторить</Button>
    </div>
  );
}

export function PlanBoard(props: WorkspaceContextValue) {
  const { ready, perms } = usePerms();
  const mayPlan = !ready || perms.includes("maintenance.plan");
  if (!mayPlan)
    return (
      <section className="mt-plan" role="alert">
        <div className="mt-panel">
          <h2>План ТО недоступен</h2>
          <p>Доступ выдает администратор компании.</p>
        </div>
      </section>
    );
  return <Board {...props} />;
}

function Board(props: WorkspaceContextValue) {
  const { api } = maintenanceModule();
  const notices = useNotices();
  const today = companyToday();
  const current = today.slice(0, 7);
  const [period, setPeriod] = useState(current);
  const [visits, setVisits] = useState<Load<VisitsAnswer>>({ state: "loading" });
  const [settings, setSettings] = useState<Load<PlanSettings>>({ state: "loading" });
  const [preview, setPreview] = useState<LayoutPreview | null>(null);
  const [calendar, setCalendar] = useState<WorkcalDay[]>([]);
  const [visitsTick, setVisitsTick] = useState(0);
  const [settingsTick, setSettingsTick] = useState(0);
  const [selection, setSelection] = useState<Selection | null>(null);
  const [mode, setMode] = useState<"day" | "month">("day");
  const [stateFilter, setStateFilter] = useState<StateFilter>("all");
  const [search, setSearch] = useState("");
  const [opened, setOpened] = useState<string | null>(null);
  const [moving, setMoving] = useState<VisitRow | null>(null);
  const [handing, setHanding] = useState<VisitRow | null>(null);
  const [building, setBuilding] = useState<"closed" | "open" | "busy">("closed");
  const [buildError, setBuildError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    api.visits(period).then(
      (a) => live && setVisits({ state: "ready", data: asVisits(a) }),
      () => live && setVisits({ state: "error" }),
    );
    return () => {
      live = false;
    };
  }, [api, period, visitsTick]);

  useEffect(() => {
    let live = true;
    api.settings().then(
      (s) => live && setSettings({ state: "ready", data: s }),
      () => live && setSettings({ state: "error" }),
    );
    return () => {
      live = false;
    };
  }, [api, settingsTick]);

  const rows = useMemo(() => {
    if (visits.state !== "ready") return [];
    const lifts = liftFactsOf(visits.data.visits);
    return visits.data.visits.map((v) => visitRow(v, new Map(), lifts));
  }, [visits]);

  useEffect(() => {
    let live = true;
    const dates = monthDates(period);
    api.layoutPreview(period).then(
      (p) => live && setPreview(p),
      () => live && setPreview(null),
    );
    api.workcal(dates[0], dates[dates.length - 1]).then(
      (c) => live && setCalendar(c),
      () => live && setCalendar([]),
    );
    return () => {
      live = false;
    };
  }, [api, period, rows.length]);

  const settingsData = settings.state === "ready" ? settings.data : null;
  const norm = settingsData?.liftsPerDay ?? preview?.liftsPerDay ?? 2;
  const engineers = useMemo(() => boardEngineers(rows, preview), [rows, preview]);
  const days = useMemo(
    () => boardDays(period, rows, settingsData?.workdays ?? [1, 2, 3, 4, 5], calendar),
    [period, rows, settingsData, calendar],
  );
  const metrics = boardMetrics(rows, engineers, days, norm, today);
  const chosen = selection ?? (visits.state === "ready" ? defaultSelection(days, rows, today) : null);
  const laidOut = settingsData?.months.some((m) => m.period === period && m.laidOutAt) ?? false;
  const reload = () => setVisitsTick((t) => t + 1);

  const goPeriod = (p: string) => {
    setPeriod(p);
    setVisits({ state: "loading" });
    setSelection(null);
    setOpened(null);
  };
  const select = (s: Selection) => {
    setSelection(s);
    setMode("day");
  };

  const build = async () => {
    setBuilding("busy");
    setBuildError(null);
    try {
      await api.layout(period);
      reload();
      setSettingsTick((t) => t + 1);
      setBuilding("closed");
      void notices.message.info({ content: "План составлен", duration: INFO_TOAST_MS / 1000 });
    } catch {
      setBuilding("open");
      setBuildError("Не удалось составить план. Повторите.");
    }
  };

  const engineerName = (id: string | null) =>
    id === null ? "" : id === "" ? "Без механика" : engineers.find((e) => e.id === id)?.name || "Без имени";
  const shown = listRows(rows, { mode, selection: chosen, state: stateFilter, search, today });

  return (
    <section className="mt-plan">
      <JournalsTabs set="work" current="/cabinet/work/plan/" navigate={props.navigate} />
      <header className="mt-plan__head">
        <div>
          <h1>{monthTitle(period)}</h1>
          <p>{laidOut ? "Выезды распределены по рабочим дням" : "Даты выездов по правилам циклов ТО"}</p>
          <a
            href="/cabinet/work/setup/"
            onClick={(e) => {
              e.preventDefault();
              props.navigate("/cabinet/work/setup/");
            }}
          >
            Параметры плана
          </a>
        </div>
        <div className="mt-plan__actions">
          <Button disabled={period === current} onClick={() => goPeriod(current)}>
            Прошлый месяц
          </Button>
          <Button disabled={period !== current} onClick={() => goPeriod(shiftPeriod(current, 1))}>
            Следующий месяц
          </Button>
          <Button
            type="primary"
            disabled={visits.state !== "ready" || !settingsData}
            onClick={() => {
              setBuildError(null);
              setBuilding("open");
            }}
          >
            Составить план
          </Button>
        </div>
      </header>

      {settings.state === "error" && <RetryPanel what="параметры плана" retry={() => setSettingsTick((t) => t + 1)} />}
      {visits.state === "loading" && (
        <div className="mt-plan__metrics" role="status" aria-label="Загрузка плана…">
          <p>Загрузка плана…</p>
          {METRIC_TITLES.map((t) => (
            <div key={t} className="mt-metric">
              <span>{t}</span>
            </div>
          ))}
        </div>
      )}
      {visits.state === "error" && <RetryPanel what="план" retry={reload} />}
      {visits.state === "ready" && (
        <>
          <div className="mt-plan__metrics">
            <Metric
              title="Лифтов в плане"
              value={metrics.lifts}
              context={`${engineers.length} ${plural(engineers.length, MECHANIC_FORMS)}`}
            />
            <Metric title="Выполнено" value={metrics.done} context="Все работы лифта закрыты" />
            <Metric title="Предстоит" value={metrics.ahead} context="Сегодня и до конца месяца" />
            <Metric title="Срок выезда прошел" value={metrics.overdue} context="Есть незакрытые работы" />
          </div>
          {(metrics.unassigned > 0 || metrics.overNorm > 0) && (
            <p className="mt-plan__attention" role="note">
              {[
                metrics.unassigned > 0 ? `Без механика: ${liftCount(metrics.unassigned)}` : "",
                metrics.overNorm > 0 ? `Дней сверх нормы: ${metrics.overNorm}` : "",
              ]
                .filter(Boolean)
                .join(". ")}
              {metrics.unassigned > 0 && (
                <>
                  {" "}
                  <a
                    href="/cabinet/work/setup/?step=houses"
                    onClick={(e) => {
                      e.preventDefault();
                      props.navigate("/cabinet/work/setup/?step=houses");
                    }}
                  >
                    Назначить механиков
                  </a>
                </>
              )}
            </p>
          )}
          {rows.length === 0 ? (
            <div className="mt-panel">
              <p>В плане пока нет выездов</p>
              <a
                href="/cabinet/work/setup/?step=cycles"
                onClick={(e) => {
                  e.preventDefault();
                  props.navigate("/cabinet/work/setup/?step=cycles");
                }}
              >
                Настроить циклы ТО
              </a>
            </div>
          ) : (
            <>
              <section className="mt-board" aria-label="Распределение по дням">
                <h2>Распределение по дням</h2>
                <p>
                  Норма: {norm} {plural(norm, LIFT_FORMS)} в день на механика
                </p>
                <div className="mt-board__scroll">
                  <table className="mt-board__grid">
                    <thead>
                      <tr>
                        <th />
                        {days.map((d) => (
                          <th key={d} className={d === today ? "mt-board__today" : undefined}>
                            <button
                              type="button"
                              aria-label={dayLabel(d)}
                              aria-pressed={chosen?.date === d && chosen.mechanicId === null}
                              onClick={() => select({ date: d, mechanicId: null })}
                            >
                              <b>{Number(d.slice(8, 10))}</b>
                              <small>{dayLabel(d).split(",")[0]}</small>
                            </button>
                          </th>
                        ))}
                      </tr>
                    </thead>
                    <tbody>
                      {[
                        ...engineers.map((e) => ({
                          id: e.id,
                          name: e.name || "Без имени",
                          lifts: e.lifts,
                          flag: false,
                        })),
                        ...(metrics.unassigned > 0
                          ? [{ id: "", name: "Без механика", lifts: metrics.unassigned, flag: true }]
                          : []),
                      ].map((e) => (
                        <tr key={e.id || "none"}>
                          <th scope="row">
                            <span className="mt-board__avatar" aria-hidden>
                              {e.name.charAt(0)}
                            </span>
                            {e.name} <small>{e.lifts}</small>
                          </th>
                          {days.map((d) => {
                            const cell = cellView(liftsOn(rows, e.id, d), norm, d, e.name, e.flag);
                            const on = chosen?.date === d && chosen.mechanicId === e.id;
                            return (
                              <td key={d}>
                                <Tooltip title={cell.tooltip}>
                                  <button
                                    type="button"
                                    className={`mt-cell mt-cell--${cell.tone}${on ? " mt-cell--on" : ""}`}
                                    aria-label={cell.tooltip}
                                    aria-pressed={on}
                                    onClick={() => select({ date: d, mechanicId: e.id })}
                                  >
                                    {cell.text}
                                  </button>
                                </Tooltip>
                              </td>
                            );
                          })}
                        </tr>
                      ))}
                    </tbody>
                  </table>
                </div>
                <p className="mt-board__legend">
                  <span className="mt-cell mt-cell--mid">в норме</span>{" "}
                  <span className="mt-cell mt-cell--over">сверх нормы</span> Выбор ячейки открывает состав выездов ниже
                </p>
              </section>

              <section className="mt-visits" aria-label="Выезды">
                <div className="mt-visits__filters">
                  <Radio.Group value={mode} onChange={(e) => setMode(e.target.value)}>
                    <Radio.Button value="day">Выбранный день</Radio.Button>
                    <Radio.Button value="month">Весь месяц</Radio.Button>
                  </Radio.Group>
                  <Radio.Group value={stateFilter} onChange={(e) => setStateFilter(e.target.value)}>
                    <Radio.Button value="all">Все</Radio.Button>
                    <Radio.Button value="overdue">Срок прошел</Radio.Button>
                    <Radio.Button value="done">Выполнено</Radio.Button>
                  </Radio.Group>
                  <Input
                    allowClear
                    aria-label="Поиск выездов"
                    placeholder={mode === "day" ? "Поиск в выбранном дне" : "Дом, адрес или лифт за месяц"}
                    value={search}
                    onChange={(e) => setSearch(e.target.value)}
                  />
                </div>
                <h2>
                  {mode === "day" && chosen
                    ? [dayLabel(chosen.date), engineerName(chosen.mechanicId)].filter(Boolean).join(" · ")
                    : "Выезды месяца"}
                </h2>
                <p>
                  {shown.length} {plural(shown.length, VISIT_FORMS)}
                </p>
                {shown.length === 0 ? (
                  <div className="mt-panel">
                    <p>Выездов по этим условиям нет</p>
                    <p>
                      {search.trim()
                        ? "Измените поиск или выберите весь месяц."
                        : "Выберите другой день или состояние выездов."}
                    </p>
                    <Button
                      onClick={() => {
                        setSearch("");
                        setStateFilter("all");
                        setMode("month");
                      }}
                    >
                      Сбросить
                    </Button>
                  </div>
                ) : (
                  <ul className="mt-visits__list">
                    {shown.map((r) => (
                      <VisitEntry
                        key={r.key}
                        row={r}
                        rows={rows}
                        today={today}
                        open={opened === r.key}
                        toggle={() => setOpened(opened === r.key ? null : r.key)}
                        navigate={props.navigate}
                        move={() => setMoving(r)}
                        handOver={() => setHanding(r)}
                      />
                    ))}
                  </ul>
                )}
              </section>
            </>
          )}
        </>
      )}

      {moving && (
        <MoveVisitDialog row={moving} today={today} api={api} onClose={() => setMoving(null)} onMoved={reload} />
      )}
      {handing && (
        <HandOverDialog
          row={handing}
          engineers={engineers}
          period={period}
          api={api}
          onClose={() => setHanding(null)}
          onDone={reload}
        />
      )}
      <Modal
        open={building !== "closed"}
        title={`Составить план: ${monthTitle(period)}?`}
        okText="Составить"
        cancelText="Отмена"
        confirmLoading={building === "busy"}
        onCancel={() => setBuilding("closed")}
        onOk={() => void build()}
      >
        <p>
          Выезды выбранного месяца будут распределены по рабочим дням. Норма: {norm} {plural(norm, LIFT_FORMS)} в день
          на механика. Перенесенные вручную выезды и прошедшие дни не изменятся.
        </p>
        {buildError && (
          <p className="mt-dialog-error" role="alert">
            {buildError}
          </p>
        )}
      </Modal>
    </section>
  );
}

function liftHref(objectId: string, liftId: string): string {
  return `/cabinet/objects/lift/?id=${encodeURIComponent(objectId)}&liftId=${encodeURIComponent(liftId)}`;
}

function Metric(props: { title: string; value: number; context: string }) {
  return (
    <div className="mt-metric">
      <span>{props.title}</span>
      <b>{props.value}</b>
      <small>{props.context}</small>
    </div>
  );
}

function VisitEntry(props: {
  row: VisitRow;
  rows: readonly VisitRow[];
  today: string;
  open: boolean;
  toggle: () => void;
  navigate: (address: string) => void;
  move: () => void;
  handOver: () => void;
}) {
  const { row } = props;
  const seq = dayOfVisits(props.rows, row);
  const badge =
    row.state === "done"
      ? "Выполнено"
      : row.date < props.today
        ? "Срок выезда прошел"
        : row.state === "part"
          ? "Частично выполнено"
          : "Запланировано";
  return (
    <li className="mt-visit">
      <button type="button" className="mt-visit__head" aria-expanded={props.open} onClick={props.toggle}>
        <span className="mt-visit__day">
          {dayLabel(row.date)}
          {row.shifted ? <small>Перенесено</small> : seq ? <small>{`День ${seq.k} из ${seq.n}`}</small> : null}
        </span>
        <span className="mt-visit__title">
          <b>{row.title}</b>
          {row.address && row.address !== row.title && <small>{row.address}</small>}
        </span>
        <span className="mt-visit__who">
          {row.mechanicName || (row.mechanicId ? "Без имени" : "Без механика")}
          <small>
            {liftCount(row.lifts.length)} · Выполнено {row.doneLifts}
          </small>
        </span>
        <span className={`mt-badge mt-badge--${row.state}`}>{badge}</span>
        {row.chips.map((c) => (
          <span key={c} className="mt-chip">
            {c}
          </span>
        ))}
      </button>
      {props.open && (
        <div className="mt-visit__body">
          <h3>Оборудование и работы</h3>
          <ul>
            {row.lifts.map((l) => (
              <li key={l.assetId}>
                <a
                  href={liftHref(row.objectId, l.assetId)}
                  onClick={(e) => {
                    e.preventDefault();
                    props.navigate(liftHref(row.objectId, l.assetId));
                  }}
                >
                  {l.label}
                </a>{" "}
                {worksLabel(l.works)} ·{" "}
                {l.done ? "Выполнено" : l.works.some((w) => w.done) ? "Частично выполнено" : "Запланировано"}
              </li>
            ))}
          </ul>
          {row.state !== "done" && (
            <footer>
              <p>
                Действие относится к этому выезду: {liftCount(row.lifts.length)}, {dayLabel(row.date)}.
              </p>
              <Button onClick={props.move}>Перенести</Button>{" "}
              <Button onClick={props.handOver}>Передать механику</Button>
            </footer>
          )}
        </div>
      )}
    </li>
  );
}
