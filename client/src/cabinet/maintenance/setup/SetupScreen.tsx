// The guided setup of the maintenance plan ("Подготовка журналов"): responsible persons, the
// daily norm, annual cycles, pinning of houses to engineers and past records, then the plan build.
import { useEffect, useMemo, useState } from "react";
import type { WorkspaceContextValue } from "../../../core/cabinet";
import { useStore } from "../../../core/store";
import { Button, Checkbox, Input, Modal, Select, Switch, useNotices } from "../../../core/ui";
import { countLabel } from "../../../core/format";
import { maintenanceModule } from "../module";
import { usePerms } from "../perms";
import { JournalsTabs } from "../tabs";
import {
  HOUSE_FORMS,
  HOUSE_FORMS_IN,
  INFO_TOAST_MS,
  LIFT_FORMS,
  MONTH_CELLS,
  SOURCE_LABELS,
  WORKDAY_LABELS,
  liftCount,
  monthInPrepositional,
  monthTitle,
  plural,
  workdaysSummary,
  workingDays,
} from "../model";
import { SetupStore, cycleGroups, liftsPerAnnualMonth, type HouseRow } from "./store";
import "./setup.css";

export const STEP_IDS = ["people", "norm", "cycles", "houses", "paper"] as const;
export type StepId = (typeof STEP_IDS)[number];

const STEP_TITLES: Record<StepId, string> = {
  people: "Ответственные лица",
  norm: "Норма выездов",
  cycles: "Циклы ТО",
  houses: "Кто обслуживает",
  paper: "Прошлые записи",
};

const MONTH_NAMES = Array.from(
  { length: 12 },
  (_, i) => monthTitle(`2000-${String(i + 1).padStart(2, "0")}`).split(" ")[0],
);
const MONTH_OPTIONS = MONTH_NAMES.map((label, i) => ({ value: i + 1, label }));

/** The step named by `?step=` or the fragment, else the first. */
export function stepFrom(url: string): StepId {
  const parsed = new URL(url, "http://local");
  const wanted = parsed.searchParams.get("step") ?? parsed.hash.replace(/^#/, "");
  return (STEP_IDS as readonly string[]).includes(wanted) ? (wanted as StepId) : "people";
}

function useSetupStore(): SetupStore {
  const module = maintenanceModule();
  return useMemo(
    () => new SetupStore({ api: module.api, objects: module.objects, today: () => todayLocal() }),
    [module],
  );
}

function todayLocal(): string {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

export function SetupScreen(props: WorkspaceContextValue) {
  const { ready, perms } = usePerms();
  const store = useSetupStore();
  const state = useStore(store, (s) => s);
  const notices = useNotices();
  const [fragmentStep, setFragmentStep] = useState<StepId | null>(null);
  const step = fragmentStep ?? stepFrom(props.url);
  const mayPlan = !ready || perms.includes("maintenance.plan");
  const mayArchive = ready && perms.includes("maintenance.archive");
  const mayManageOrg = ready && perms.includes("org.manage");

  useEffect(() => {
    if (!mayPlan) return;
    void store.load();
    void store.loadHouses();
  }, [store, mayPlan]);

  useEffect(() => {
    setFragmentStep(null);
  }, [props.url]);

  useEffect(() => {
    const onHash = () => {
      const id = location.hash.replace(/^#/, "");
      if ((STEP_IDS as readonly string[]).includes(id)) setFragmentStep(id as StepId);
    };
    window.addEventListener("hashchange", onHash);
    return () => window.removeEventListener("hashchange", onHash);
  }, []);

  const info = (text: string) => void notices.message.info({ content: text, duration: INFO_TOAST_MS / 1000 });
  const fail = (text: string) => void notices.message.error({ content: text, duration: INFO_TOAST_MS / 1000 });
  const report = (o: { ok: boolean; message: string } | null) => {
    if (o) (o.ok ? info : fail)(o.message);
  };

  if (!mayPlan)
    return (
      <section className="mt-setup" role="alert">
        <p className="mt-panel mt-panel--error">Нет прав на настройку плана. Доступ выдает администратор компании.</p>
      </section>
    );

  const base = state.base;
  const tabs = <JournalsTabs set="work" current="/cabinet/work/setup/" navigate={props.navigate} />;
  if (!base.data) {
    return (
      <section className="mt-setup">
        {tabs}
        {base.state === "error" ? (
          <RetryPanel what="настройку ведения" retry={() => void store.load()} />
        ) : (
          <div className="mt-skeleton" role="status" aria-label="Загрузка настройки…">
            Загрузка настройки…
          </div>
        )}
      </section>
    );
  }

  const { settings, regime } = base.data;
  const profile = state.profile.data;
  const signed = (k: "operation" | "maintenance") => Boolean(profile?.signatories?.[k]?.fullName?.trim());
  const peopleDone = state.profile.state === "ready" && signed("operation") && signed("maintenance");
  const withoutCycle = regime.counts.assets - regime.counts.anchored;
  const houseRows = state.houses.data?.rows ?? [];
  const housesWithout = houseRows.filter((h) => !h.mechanic).length;
  const steps: { id: StepId; state: string; done: boolean }[] = [
    { id: "people", state: peopleDone ? "Заполнено" : "Не заполнено", done: peopleDone },
    { id: "norm", state: `${settings.liftsPerDay} в день · ${workdaysSummary(settings.workdays)}`, done: true },
    {
      id: "cycles",
      state: withoutCycle ? `${liftCount(withoutCycle)} без цикла` : "У всех лифтов",
      done: withoutCycle === 0,
    },
    {
      id: "houses",
      state: housesWithout ? `${countLabel(housesWithout, HOUSE_FORMS)} без механика` : "У всех домов",
      done: state.houses.state === "ready" && housesWithout === 0,
    },
    ...(mayArchive ? [{ id: "paper" as const, state: "Необязательно", done: true }] : []),
  ];
  const counted = steps.filter((s) => s.id !== "paper");
  const current = steps.some((s) => s.id === step) ? step : "people";
  const index = steps.findIndex((s) => s.id === current);
  const next = steps[index + 1];

  const choose = (id: StepId) => props.navigate(`/cabinet/work/setup/?step=${id}`, true);
  const build = () => {
    if (state.busy) return;
    const months = store.buildMonths().map(monthTitle).join(", ");
    notices.modal.confirm({
      title: "Составить план?",
      content: `Выезды будут распределены по рабочим дням: ${months}. Перенесенные вручную выезды и прошедшие дни не изменятся.`,
      okText: "Составить",
      cancelText: "Отмена",
      onOk: async () => report(await store.buildPlan()),
    });
  };

  return (
    <section className="mt-setup">
      {tabs}
      <header className="mt-setup__head">
        <h1>{settings.configured ? "Параметры ведения" : "Подготовка журналов"}</h1>
        <p>
          Заполнено {counted.filter((s) => s.done).length} из {counted.length} разделов
        </p>
      </header>
      <div className="mt-setup__body">
        <aside className="mt-setup__steps">
          <ol>
            {steps.map((s, i) => (
              <li key={s.id}>
                <button
                  type="button"
                  className={s.id === current ? "mt-step mt-step--current" : "mt-step"}
                  aria-current={s.id === current ? "step" : undefined}
                  onClick={() => choose(s.id)}
                >
                  <span className="mt-step__mark">{s.done ? "✓" : i + 1}</span>
                  <span className="mt-step__title">{STEP_TITLES[s.id]}</span>
                  <span className="mt-step__state">{s.state}</span>
                </button>
              </li>
            ))}
          </ol>
          <div className="mt-setup__after">
            <h3>После подготовки</h3>
            <Button onClick={() => props.navigate("/cabinet/work/plan/")}>Открыть план ТО</Button>
            <Button onClick={() => props.navigate("/cabinet/journals/")}>Открыть журналы</Button>
          </div>
        </aside>
        <div className="mt-setup__section">
          {current === "people" && (
            <PeopleSection store={store} mayManageOrg={mayManageOrg} navigate={props.navigate} />
          )}
          {current === "norm" && <NormSection store={store} report={report} />}
          {current === "cycles" && <CyclesSection store={store} report={report} />}
          {current === "houses" && <HousesSection store={store} report={report} />}
          {current === "paper" && (
            <section>
              <h2>
                Перенос журналов <small>необязательно</small>
              </h2>
              <p>Прошлые записи ТО и осмотров из Excel.</p>
              <Button onClick={() => props.navigate("/cabinet/maintenance/plan/archive/")}>Перенести</Button>
            </section>
          )}
          <footer className="mt-setup__footer">
            {current === "houses" && <span>Назначения сохраняются сразу.</span>}
            <Button onClick={() => (next ? choose(next.id) : props.navigate("/cabinet/work/plan/"))}>
              {next ? `Далее: ${STEP_TITLES[next.id]}` : "К плану ТО"}
            </Button>
            <Button type="primary" onClick={build} disabled={state.busy !== null}>
              Составить план
            </Button>
          </footer>
        </div>
      </div>
    </section>
  );
}

function RetryPanel(props: { what: string; retry: () => void }) {
  return (
    <div className="mt-panel mt-panel--error" role="alert">
      <p>Не удалось загрузить {props.what}.</p>
      <Button onClick={props.retry}>Повторить</Button>
    </div>
  );
}

function PeopleSection(props: { store: SetupStore; mayManageOrg: boolean; navigate: (a: string) => void }) {
  const profile = useStore(props.store, (s) => s.profile);
  const name = (k: "operation" | "maintenance") => {
    if (profile.state !== "ready") return "Нет данных";
    return profile.data.signatories?.[k]?.fullName?.trim() || "Не назначен";
  };
  return (
    <section>
      <h2>Ответственные лица</h2>
      <p>Ф.И.О. и должности ответственных используются при печати листа заверения.</p>
      {profile.state === "error" ? (
        <RetryPanel what="ответственных лиц" retry={() => void props.store.loadProfile()} />
      ) : (
        <dl className="mt-rows">
          <dt>Ответственный за организацию эксплуатации</dt>
          <dd>{name("operation")}</dd>
          <dt>Ответственный за ТО и ремонт</dt>
          <dd>{name("maintenance")}</dd>
        </dl>
      )}
      {props.mayManageOrg && (
        <p>
          Ф.И.О. и должности — в профиле компании{" "}
          <a
            href="/cabinet/company#signatories"
            onClick={(e) => {
              e.preventDefault();
              props.navigate("/cabinet/company#signatories");
            }}
          >
            Изменить
          </a>
        </p>
      )}
    </section>
  );
}

function NormSection(props: { store: SetupStore; report: (o: { ok: boolean; message: string } | null) => void }) {
  const base = useStore(props.store, (s) => s.base);
  const calendar = useStore(props.store, (s) => s.calendar);
  const busy = useStore(props.store, (s) => s.busy);
  if (!base.data) return null;
  const { settings } = base.data;
  const period = props.store.today.slice(0, 7);
  const n = workingDays(period, settings.workdays, calendar).length;
  const m = n * settings.liftsPerDay;
  const save = (change: Parameters<SetupStore["saveSetting"]>[0]) => {
    if (busy) return;
    void props.store.saveSetting(change).then(props.report);
  };
  const maxPlanDay = settings.maxPlanDay ?? 28;
  return (
    <section>
      <h2>Норма выездов</h2>
      <p>
        Рабочие дни и дневная норма определяют распределение выездов. Изменения сохраняются сразу. Даты расставляются
        действием «Составить план».
      </p>
      <label className="mt-field">
        <span>Лифтов в день на механика</span>
        <Select
          aria-label="Лифтов в день на механика"
          value={settings.liftsPerDay}
          options={Array.from({ length: 10 }, (_, i) => ({ value: i + 1, label: String(i + 1) }))}
          onChange={(v: number) => save({ liftsPerDay: v })}
        />
        <small>
          В {monthInPrepositional(period)} {n} {plural(n, ["рабочий день", "рабочих дня", "рабочих дней"])} — до {m}{" "}
          {plural(m, ["лифта", "лифтов", "лифтов"])} на механика
        </small>
      </label>
      <fieldset className="mt-field">
        <legend>Рабочие дни</legend>
        {WORKDAY_LABELS.map((label, i) => {
          const day = i + 1;
          const checked = settings.workdays.includes(day);
          return (
            <Checkbox
              key={label}
              checked={checked}
              onChange={() => {
                if (checked && settings.workdays.length === 1) return; // the last day stays
                const workdays = checked
                  ? settings.workdays.filter((d) => d !== day)
                  : [...settings.workdays, day].sort((a, b) => a - b);
                save({ workdays });
              }}
            >
              {label}
            </Checkbox>
          );
        })}
        <small>{workdaysSummary(settings.workdays)}</small>
      </fieldset>
      <label className="mt-field">
        <span>План следующего месяца</span>
        <Select
          aria-label="План следующего месяца"
          value={settings.planDay}
          options={Array.from({ length: maxPlanDay }, (_, i) => ({ value: i + 1, label: `${i + 1}-го` }))}
          onChange={(v: number) => save({ planDay: v })}
        />
        <small>В этот день механики получают план на следующий месяц</small>
      </label>
      <label className="mt-field">
        <span>Уведомления механикам</span>
        <Switch
          aria-label="Уведомления механикам"
          checked={settings.pushEnabled}
          onChange={(v) => save({ pushEnabled: v })}
        />
      </label>
    </section>
  );
}

function CyclesSection(props: { store: SetupStore; report: (o: { ok: boolean; message: string } | null) => void }) {
  const base = useStore(props.store, (s) => s.base);
  const [search, setSearch] = useState("");
  const [confirm, setConfirm] = useState<{
    objectId: string | null;
    month: number;
    title: string;
    text: string;
  } | null>(null);
  const [applying, setApplying] = useState(false);
  if (!base.data) return null;
  const { regime, objects } = base.data;
  const groups = cycleGroups(regime, objects);
  const perMonth = liftsPerAnnualMonth(regime);
  const pendingLifts = groups.reduce((n, g) => n + g.pending, 0);
  const pendingHouses = groups.filter((g) => g.pending > 0).length;
  const q = search.trim().toLowerCase();
  const shown = q ? groups.filter((g) => g.title.toLowerCase().includes(q)) : groups;

  const choose = async (objectId: string | null, month: number) => {
    const preview = await props.store.previewCycle(objectId, month);
    if (!preview.ok) return props.report({ ok: false, message: preview.message });
    setConfirm({ objectId, month, title: preview.title, text: preview.text });
  };

  return (
    <section>
      <h2>Циклы ТО</h2>
      <p>
        Выбранный месяц — ТО-12. Остальные виды ТО распределяются по годовому циклу. Лифты без цикла в план не входят.
      </p>
      {groups.length === 0 ? (
        <p className="mt-empty">Домов с лифтами пока нет</p>
      ) : (
        <>
          <div className="mt-card">
            <h3>Установить всем домам</h3>
            <label className="mt-field">
              <span>Месяц ТО-12 для всего фонда</span>
              <Select
                aria-label="Месяц ТО-12 для всего фонда"
                placeholder="Выбрать"
                value={null}
                options={MONTH_OPTIONS}
                onChange={(m: number) => void choose(null, m)}
              />
            </label>
            <div className="mt-months" role="group" aria-label="Лифты по месяцу ТО-12">
              {MONTH_CELLS.map((label, i) => (
                <div key={label} className="mt-months__cell">
                  <span>{label}</span>
                  <b>{perMonth[i] || "—"}</b>
                </div>
              ))}
            </div>
          </div>
          <p className="mt-note">
            {pendingLifts
              ? `${liftCount(pendingLifts)} в ${pendingHouses} ${plural(pendingHouses, HOUSE_FORMS_IN)} еще без цикла — они не попадают в план`
              : "У всех домов есть цикл ТО"}
          </p>
          <Input
            placeholder="Поиск дома в циклах ТО"
            aria-label="Поиск дома в циклах ТО"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            allowClear
          />
          <p className="mt-summary">
            Домов: {shown.length} из {groups.length}
          </p>
          {shown.length === 0 ? (
            <p className="mt-empty">Дома не найдены. Измените поиск.</p>
          ) : (
            <ul className="mt-list">
              {shown.map((g) => (
                <li key={g.objectId} className="mt-row" data-object-id={g.objectId}>
                  <div>
                    <div className="mt-row__title">{g.title}</div>
                    <div className="mt-row__hint">
                      {liftCount(g.lifts)}
                      {g.pending > 0 ? ` · ${g.pending} без цикла` : ""}
                    </div>
                  </div>
                  <Select
                    aria-label={`Месяц ТО-12: ${g.title}`}
                    className="mt-row__choice"
                    placeholder={g.mixed ? "Разные" : "Выбрать"}
                    value={g.month}
                    options={MONTH_OPTIONS}
                    onChange={(m: number) => void choose(g.objectId, m)}
                  />
                </li>
              ))}
            </ul>
          )}
          <p className="mt-footnote">
            Месяц ТО-12 дома применяется к его лифтам. Для отдельного лифта месяц меняют в его карточке
          </p>
        </>
      )}
      <Modal
        open={confirm !== null}
        title={confirm?.title}
        okText="Установить"
        cancelText="Отмена"
        confirmLoading={applying}
        onCancel={() => setConfirm(null)}
        onOk={async () => {
          if (!confirm) return;
          setApplying(true);
          const outcome = await props.store.applyCycle(confirm.objectId, confirm.month);
          setApplying(false);
          setConfirm(null);
          props.report(outcome);
        }}
      >
        <p>{confirm?.text}</p>
      </Modal>
    </section>
  );
}

function HousesSection(props: { store: SetupStore; report: (o: { ok: boolean; message: string } | null) => void }) {
  const houses = useStore(props.store, (s) => s.houses);
  const [search, setSearch] = useState("");
  const [pinning, setPinning] = useState(false);
  const intro = "Закрепление дома определяет, кому доступны выезды в разделе «Работа» и кому отправляется план.";
  if (houses.state === "error" && houses.forbidden)
    return (
      <section>
        <h2>Кто обслуживает</h2>
        <p className="mt-panel">Закреплять механиков за домами могут те, у кого есть доступ к назначениям</p>
      </section>
    );
  if (!houses.data)
    return (
      <section>
        <h2>Кто обслуживает</h2>
        <p>{intro}</p>
        {houses.state === "error" ? (
          <RetryPanel what="дома" retry={() => void props.store.loadHouses()} />
        ) : (
          <p role="status">Загрузка домов…</p>
        )}
      </section>
    );
  const { rows, engineers } = houses.data;
  const q = search.trim().toLowerCase();
  const shown = q ? rows.filter((r) => `${r.title} ${r.mechanic?.name ?? ""}`.toLowerCase().includes(q)) : rows;
  const without = shown.filter((r) => !r.mechanic);
  const withMechanic = shown.filter((r) => r.mechanic);
  const allWithout = rows.filter((r) => !r.mechanic);
  const pendingLifts = allWithout.reduce((n, r) => n + r.lifts, 0);
  const pin = async (ids: string[], mechanicId: string) => {
    if (pinning) return;
    setPinning(true);
    const outcome = await props.store.pin(ids, mechanicId);
    setPinning(false);
    if (!outcome.ok) props.report(outcome);
  };
  const row = (r: HouseRow) => (
    <li key={r.objectId} className="mt-row" data-object-id={r.objectId}>
      <div>
        <div className="mt-row__title">{r.title}</div>
        <div className="mt-row__hint">
          {liftCount(r.lifts)}
          {r.candidates.length > 1
            ? ` · закреплены двое: ${r.candidates.map((c) => c.name).join(", ")}`
            : r.mechanic
              ? ` · Закреплен: ${r.mechanic.name}`
              : ""}
        </div>
      </div>
      <Select
        aria-label={`Механик дома: ${r.title}`}
        className="mt-row__choice"
        placeholder={engineers.length ? "Выбрать" : "Нет доступных механиков"}
        disabled={engineers.length === 0 || pinning}
        value={r.mechanic?.id ?? null}
        options={engineers.map((e) => ({ value: e.id, label: e.name || "Без имени" }))}
        onChange={(id: string) => void pin([r.objectId], id)}
      />
    </li>
  );
  return (
    <section>
      <h2>Кто обслуживает</h2>
      <p>{intro}</p>
      <Input
        placeholder="Поиск дома или механика"
        aria-label="Поиск дома или механика"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
        allowClear
      />
      <p className="mt-summary">
        Домов: {shown.length} из {rows.length}
      </p>
      {allWithout.length === 0 ? (
        <p className="mt-note">У каждого дома есть механик</p>
      ) : (
        <section className="mt-group">
          <h3>Без механика</h3>
          <p className="mt-note">
            {liftCount(pendingLifts)} в {allWithout.length} {plural(allWithout.length, HOUSE_FORMS_IN)}. Выезды не
            попадут к механикам, уведомления о плане не отправятся
          </p>
          {engineers.length === 1 && (
            <Button
              disabled={pinning}
              onClick={() =>
                void pin(
                  allWithout.map((r) => r.objectId),
                  engineers[0].id,
                )
              }
            >
              Закрепить все дома: {engineers[0].name}
            </Button>
          )}
          <ul className="mt-list">{without.map(row)}</ul>
        </section>
      )}
      {withMechanic.length > 0 && (
        <section className="mt-group">
          <h3>С механиком</h3>
          <ul className="mt-list">{withMechanic.map(row)}</ul>
        </section>
      )}
    </section>
  );
}

export { SOURCE_LABELS, LIFT_FORMS };
