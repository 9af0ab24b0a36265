// The journals hub ("/cabinet/journals/"): one card per journal the user may read, with its last
// record, a chart of the year's records and the month's state, and the setup cards for planners.
import { useEffect, useState } from "react";
import type { WorkspaceContextValue } from "../../../core/cabinet";
import { apiClient } from "../../../core/api";
import { CenteredMessage } from "../../../core/ui";
import { useStore } from "../../../core/store";
import { maintenanceModule } from "../module";
import type { OrgProfile } from "../model";
import { usePerms } from "../perms";
import { JournalsTabs } from "../tabs";
import { JOURNAL_WIRE_KINDS } from "./kinds";
import {
  footerText,
  lastRecordText,
  monthStateText,
  readSummary,
  visibleJournals,
  type JournalSummary,
  type SummaryAnswer,
} from "./hubModel";
import "./journals.css";

const SETUP = "/cabinet/journals/setup/";

function useModules(): readonly string[] | undefined {
  const { capabilities } = maintenanceModule();
  const store = { getState: () => capabilities.get(), subscribe: (l: () => void) => capabilities.subscribe(l) };
  return useStore(store, (c) => (c.ready ? c.modules : c.hint?.modules));
}

export function JournalsHub(props: WorkspaceContextValue) {
  const { navigate } = props;
  const { ready, perms } = usePerms();
  const modules = useModules();
  const [summary, setSummary] = useState<SummaryAnswer | null | "loading">("loading");
  const [profile, setProfile] = useState<OrgProfile | null>(null);
  const planner = !ready || perms.includes("maintenance.plan");

  // The summary and the profile load independently; a failure leaves its part out.
  useEffect(() => {
    const controller = new AbortController();
    apiClient.get("/journals/summary", undefined, controller.signal).then(
      (a) => setSummary(readSummary(a)),
      () => setSummary(null),
    );
    maintenanceModule()
      .api.orgProfile(controller.signal)
      .then(setProfile, () => undefined);
    return () => controller.abort();
  }, []);

  const journals = visibleJournals(ready, perms, modules);
  const go = (address: string) => (e: React.MouseEvent) => {
    e.preventDefault();
    navigate(address);
  };
  const tabs = <JournalsTabs set="journals" current="/cabinet/journals/" navigate={navigate} />;
  if (journals.length === 0)
    return (
      <section className="jr-page jr-hub" aria-label="Журналы">
        {tabs}
        <CenteredMessage title="Журналы недоступны" text="Доступ выдает администратор компании." />
      </section>
    );

  const loaded = summary !== "loading" && summary !== null ? summary : null;
  const setup = planner ? (loaded?.setup ?? null) : null;
  const byKind = (id: string) => loaded?.journals.find((j) => j.kind === JOURNAL_WIRE_KINDS[id]);
  const signatories = profile?.signatories;
  const unnamed = profile && (!signatories?.operation?.fullName?.trim() || !signatories?.maintenance?.fullName?.trim());
  const z = setup?.liftsWithoutCycle ?? 0;
  const f = setup?.housesWithoutMechanic ?? 0;

  return (
    <section className="jr-page jr-hub" aria-label="Журналы">
      {tabs}
      <div className="jr-page__top">
        <h2>
          Журналы <span className="jr-count">{journals.length}</span>
        </h2>
      </div>
      {setup && !setup.configured ? (
        <div className="jr-side" role="note">
          <strong>План работ не настроен</strong>{" "}
          <a href={SETUP} onClick={go(SETUP)}>
            Открыть настройку работ
          </a>
        </div>
      ) : (
        <div className="jr-page__top">
          <h3>Записи и печать</h3>
          {planner ? (
            <a href="/cabinet/work/plan/" onClick={go("/cabinet/work/plan/")}>
              Открыть план ТО
            </a>
          ) : perms.includes("maintenance.view") ? (
            <a href="/cabinet/work/" onClick={go("/cabinet/work/")}>
              К работе
            </a>
          ) : null}
        </div>
      )}
      {setup?.configured && (unnamed || z > 0 || f > 0) ? (
        <aside className="jr-side" aria-label="Подготовка журналов">
          <strong>Подготовка журналов</strong>
          {unnamed ? (
            <p>
              Ответственные лица не назначены. Лист заверения печатается без Ф.И.О. и должностей.{" "}
              {ready && perms.includes("org.manage") ? (
                <a href="/cabinet/company#signatories" onClick={go("/cabinet/company#signatories")}>
                  Заполнить
                </a>
              ) : null}
            </p>
          ) : null}
          {z > 0 || f > 0 ? (
            <p>
              {[
                z > 0 ? (
                  <a key="z" href={`${SETUP}?step=cycles`} onClick={go(`${SETUP}?step=cycles`)}>
                    Лифты без цикла ТО: {z}
                  </a>
                ) : null,
                f > 0 ? (
                  <a key="f" href={`${SETUP}?step=houses`} onClick={go(`${SETUP}?step=houses`)}>
                    Дома без механика: {f}
                  </a>
                ) : null,
              ]
                .filter(Boolean)
                .flatMap((el, i) => (i ? [" · ", el] : [el]))}
            </p>
          ) : null}
          {planner ? (
            <a href={SETUP} onClick={go(`${SETUP}?step=${z > 0 ? "cycles" : f > 0 ? "houses" : "people"}`)}>
              Продолжить настройку
            </a>
          ) : null}
        </aside>
      ) : null}
      <div className="jr-hub__cards">
        {journals.map((j) => {
          const s = byKind(j.id);
          return (
            <a key={j.id} className="jr-card" href={j.address} onClick={go(j.address)} aria-label={j.title}>
              <strong>{j.title}</strong>
              <span className="jr-card__sub">{lastRecordText(j, s)}</span>
              <Chart title={j.title} summary={s} loading={summary === "loading"} />
              <span className="jr-card__foot">
                <span>{footerText(s)}</span>
                <span>{monthStateText(s)}</span>
              </span>
            </a>
          );
        })}
      </div>
    </section>
  );
}

function Chart(props: { title: string; summary: JournalSummary | undefined; loading: boolean }) {
  if (props.loading) return <span className="jr-card__sub">Загрузка графика записей</span>;
  const weeks = props.summary?.weeks ?? [];
  if (weeks.length === 0) return <span className="jr-card__sub">Нет данных для графика</span>;
  const max = Math.max(...weeks);
  const w = 200;
  const h = 36;
  const step = weeks.length > 1 ? w / (weeks.length - 1) : w;
  const points = weeks.map((v, i) => `${(i * step).toFixed(1)},${(h - (max ? (v / max) * h : 0)).toFixed(1)}`);
  return (
    <span className="jr-chart">
      <svg role="img" aria-label={`Записи за год: ${props.title}`} viewBox={`0 0 ${w} ${h}`} width="100%" height={h}>
        <polygon points={`0,${h} ${points.join(" ")} ${w},${h}`} fill="rgba(79,124,255,0.2)" stroke="#4f7cff" />
      </svg>
      <span className="jr-card__foot">
        <span>{max === 0 ? "Записей за год нет" : "Начало периода"}</span>
        <span>Сейчас</span>
      </span>
    </span>
  );
}
