// "Периодический осмотр": the inspection list of the work section and, without the planning
// tabs, the inspection journal. Open items (planned records and due inspections without a record)
// and closed ones (done and void), tabs, search, selection, the dialogs and the export.
import { useState } from "react";
import type { WorkspaceContextValue } from "../../../core/cabinet";
import { Alert, Button, CenteredMessage, Dropdown, Input, Spin, Tabs, Tag } from "../../../core/ui";
import { ExportDialog, PeriodFilter, addressWith, journalExports } from "../journals";
import "../journals/journals.css";
import { CompleteDialog, RemedyDialog, UnscheduledDialog, VoidDialog } from "./dialogs";
import "./inspections.css";
import {
  INSPECTIONS_PATH,
  JOURNAL_TABS,
  WORK_TABS,
  cardTitle,
  closedDescription,
  closedStatus,
  dayShortMonth,
  isOverdue,
  liftLine,
  mayRemedy,
  mayVoid,
  viewAddress,
  type InspectionRecord,
  type InspectionTarget,
  type OpenItem,
} from "./model";
import { useInspectionList } from "./useInspectionList";
import { today as localToday } from "../model";

export function InspectionList(props: WorkspaceContextValue & { journal?: boolean }) {
  const { navigate, url } = props;
  const journal = !!props.journal;
  const list = useInspectionList(url, journal);
  const { rights, state, mode } = list;
  const [completing, setCompleting] = useState<InspectionTarget[] | null>(null);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [voiding, setVoiding] = useState<string | null>(null);
  const [remedying, setRemedying] = useState<string | null>(null);
  const [unscheduled, setUnscheduled] = useState(false);
  const [exporting, setExporting] = useState(false);
  const todayDate = localToday();
  const here = new URL(url, "http://local");
  const returnTo = here.pathname + here.search;

  const tabs = journal ? JOURNAL_TABS : WORK_TABS;
  const shownCount = mode === "overdue" || mode === "planned" ? list.openShown.length : list.closedShown.length;
  const toggle = (key: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const back = journal
    ? { href: "/cabinet/journals/", label: "Журналы" }
    : { href: "/cabinet/work/", label: "Осмотры и ТО" };
  const searching = !!list.search.trim();

  return (
    <section className="jr-page ins-page" aria-label="Периодический осмотр">
      <a
        className="jr-back"
        href={back.href}
        onClick={(e) => {
          e.preventDefault();
          navigate(back.href);
        }}
      >
        {back.label}
      </a>
      <div className="jr-page__top">
        <h2>
          Периодический осмотр{" "}
          <span className="jr-count" aria-label="Записей">
            {shownCount}
          </span>
        </h2>
        <div className="ins-actions">
          {!journal && rights.create ? <Button onClick={() => setUnscheduled(true)}>Внеплановый осмотр</Button> : null}
          <Button type="primary" disabled={!rights.export} onClick={() => setExporting(true)}>
            Экспорт
          </Button>
        </div>
      </div>
      {journal && list.openAll.length > 0 ? (
        <p className="ins-note">
          Осмотры без записи: {list.openAll.length}.{" "}
          <a
            href={INSPECTIONS_PATH}
            onClick={(e) => {
              e.preventDefault();
              navigate(INSPECTIONS_PATH);
            }}
          >
            Проверить осмотры
          </a>
        </p>
      ) : null}
      <Input.Search
        aria-label="Поиск"
        placeholder="Адрес, лифт, результат"
        allowClear
        defaultValue={list.search}
        onSearch={(v) => navigate(addressWith(url, "q", v.trim() || null), true)}
      />
      <PeriodFilter url={url} navigate={navigate} objects={list.objects} />
      <Tabs
        aria-label="Режим журнала"
        activeKey={mode}
        onChange={(key) => navigate(addressWith(url, "mode", key === tabs[0].mode ? null : key), true)}
        items={tabs.map((t) => ({
          key: t.mode,
          label: t.mode === "transcribed" ? `${t.label} ${list.transcribedCount}` : t.label,
        }))}
      />
      {state.listError ? (
        <Alert
          type="error"
          showIcon
          title={state.listError}
          action={
            <Button size="small" onClick={list.refresh}>
              Повторить
            </Button>
          }
        />
      ) : null}
      {state.planError && (mode === "overdue" || mode === "planned" || journal) ? (
        <Alert
          type="warning"
          showIcon
          title={state.planError}
          action={
            <Button size="small" onClick={list.refresh}>
              Повторить
            </Button>
          }
        />
      ) : null}
      {selecting ? (
        <div className="ins-selection" role="toolbar" aria-label="Выбранные осмотры">
          <span>Выбрано: {selected.size}</span>
          <Button
            type="primary"
            disabled={selected.size === 0}
            onClick={() => setCompleting(list.openShown.filter((i) => selected.has(i.key)).map((i) => i.target))}
          >
            Выполнено
          </Button>
          <Button
            onClick={() => {
              setSelecting(false);
              setSelected(new Set());
            }}
          >
            Отмена
          </Button>
        </div>
      ) : null}
      {!state.loaded ? (
        <Spin />
      ) : shownCount === 0 ? (
        <CenteredMessage title={searching ? "Ничего не найдено" : "За период записей нет"} />
      ) : mode === "overdue" || mode === "planned" ? (
        <ul className="jr-rows">
          {list.openShown.map((item) => (
            <OpenCard
              key={item.key}
              item={item}
              overdue={isOverdue(item.period, todayDate)}
              mayComplete={rights.complete}
              selecting={selecting}
              selected={selected.has(item.key)}
              onToggle={() => toggle(item.key)}
              onComplete={() => setCompleting([item.target])}
              onSelect={() => {
                setSelecting(true);
                setSelected(new Set([item.key]));
              }}
            />
          ))}
        </ul>
      ) : (
        <ul className="jr-rows">
          {list.closedShown.map((r) => (
            <ClosedCard
              key={r.id}
              record={r}
              actions={!journal}
              mayVoid={mayVoid(r, rights)}
              mayRemedy={mayRemedy(r, rights, list.me)}
              onOpen={() => navigate(viewAddress(r.id, returnTo))}
              onVoid={() => setVoiding(r.id)}
              onRemedy={() => setRemedying(r.id)}
            />
          ))}
        </ul>
      )}
      <CompleteDialog
        open={completing !== null}
        targets={completing ?? []}
        onClose={() => setCompleting(null)}
        onDone={(all) => {
          if (all) {
            setSelecting(false);
            setSelected(new Set());
          }
          list.refresh();
        }}
      />
      <UnscheduledDialog
        open={unscheduled}
        lifts={list.objectId ? list.lifts.filter((l) => l.objectId === list.objectId) : list.lifts}
        onClose={() => setUnscheduled(false)}
        onDone={list.refresh}
      />
      <VoidDialog
        open={voiding !== null}
        ids={voiding ? [voiding] : []}
        onClose={() => setVoiding(null)}
        onDone={list.refresh}
      />
      <RemedyDialog open={remedying !== null} id={remedying} onClose={() => setRemedying(null)} onDone={list.refresh} />
      <ExportDialog
        open={exporting}
        onClose={() => setExporting(false)}
        seed={list.range}
        objects={list.objects.length > 1 ? list.objects.map((o) => ({ id: o.id, title: o.title })) : undefined}
        lifts={list.lifts.map((l) => ({
          id: l.id,
          objectId: l.objectId,
          name:
            [l.location, l.registrationNumber ? `№${l.registrationNumber}` : ""].filter(Boolean).join(" · ") || "Лифт",
        }))}
        presetObjectId={list.objectId ?? null}
        onExport={(r) =>
          journalExports.inspections({
            from: r.from,
            to: r.to,
            objectId: r.objectId,
            liftId: r.liftId,
            journalNumber: r.journalNumber,
          })
        }
      />
    </section>
  );
}

export function InspectionJournal(props: WorkspaceContextValue) {
  return <InspectionList {...props} journal />;
}

function OpenCard(props: {
  item: OpenItem;
  overdue: boolean;
  mayComplete: boolean;
  selecting: boolean;
  selected: boolean;
  onToggle: () => void;
  onComplete: () => void;
  onSelect: () => void;
}) {
  const { item } = props;
  const title = cardTitle(item) || "Объект не указан";
  const line = liftLine(item) || item.liftName;
  return (
    <li className="jr-row ins-card" aria-label={`Осмотр: ${title}, ${line}`}>
      {props.selecting ? (
        <input type="checkbox" aria-label={`Выбрать: ${line}`} checked={props.selected} onChange={props.onToggle} />
      ) : null}
      <div className="jr-row__main">
        <strong>{title}</strong>
        <span className="jr-row__id">{dayShortMonth(item.date)}</span>
        <span>
          <Tag color={props.overdue ? "red" : "blue"}>{props.overdue ? "Просрочено" : "Запланировано"}</Tag>
        </span>
        <span>{line}</span>
        <span className="jr-row__facts">
          Осмотрел: {item.record?.inspectorName || "Не назначен"} · Подписал:{" "}
          {item.record?.signedByName || "Не подписан"}
        </span>
      </div>
      {props.mayComplete && !props.selecting ? (
        <div className="ins-card__actions">
          <Button type="primary" onClick={props.onComplete}>
            Выполнено
          </Button>
          <Dropdown
            trigger={["click"]}
            menu={{ items: [{ key: "select", label: "Выбрать" }], onClick: () => props.onSelect() }}
          >
            <Button aria-label={`Действия: ${line}`}>⋯</Button>
          </Dropdown>
        </div>
      ) : null}
    </li>
  );
}

function ClosedCard(props: {
  record: InspectionRecord;
  actions: boolean;
  mayVoid: boolean;
  mayRemedy: boolean;
  onOpen: () => void;
  onVoid: () => void;
  onRemedy: () => void;
}) {
  const r = props.record;
  const status = closedStatus(r);
  const title = cardTitle(r) || "Объект не указан";
  const identity = [r.shortId ? `№${r.shortId}` : "", dayShortMonth(r.inspectedAt || r.plannedDate)]
    .filter(Boolean)
    .join(" · ");
  return (
    <li
      className={`jr-row ins-card${r.status === "void" ? " ins-card--void" : ""}`}
      aria-label={`Осмотр ${r.shortId ?? ""}`}
    >
      <div className="jr-row__main">
        <a
          href={viewAddress(r.id)}
          onClick={(e) => {
            e.preventDefault();
            props.onOpen();
          }}
        >
          <strong>{title}</strong>
        </a>
        <span className="jr-row__id">{identity}</span>
        <span>
          <Tag color={status === "Аннулирован" ? "default" : status === "Есть замечания" ? "orange" : "green"}>
            {status}
          </Tag>
          {r.transcribedAt ? <Tag>Из архива</Tag> : null}
        </span>
        <span>{liftLine(r) || r.liftName}</span>
        <span>{closedDescription(r)}</span>
        <span className="jr-row__facts">
          Осмотрел: {r.inspectorName || "Не назначен"} · Подписал: {r.signedByName || "Не подписан"}
        </span>
      </div>
      {props.actions && (props.mayVoid || props.mayRemedy) ? (
        <div className="ins-card__actions">
          {props.mayRemedy ? <Button onClick={props.onRemedy}>Отметить устранение</Button> : null}
          {props.mayVoid ? (
            <Button danger onClick={props.onVoid}>
              Аннулировать
            </Button>
          ) : null}
        </div>
      ) : null}
    </li>
  );
}
