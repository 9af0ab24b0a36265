// "Ключи и доступ" (the working list with its tabs) and "Журнал выдачи ключей" (the journal
// variant with the period and the export); a card opens the issue beside the list.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { WorkspaceContextValue } from "../../../core/cabinet";
import { failureText } from "../../../core/api";
import { Alert, Button, CenteredMessage, Input, Spin, Tabs } from "../../../core/ui";
import type { ServiceObject } from "../../objects";
import { ExportDialog, PeriodFilter, addressReset, addressWith, parseFilterPeriod, periodRange } from "../journals";
import { maintenanceModule } from "../module";
import { useChangeNotices } from "../notices";
import { usePerms } from "../perms";
import { JournalsTabs } from "../tabs";
import { keysApi } from "./api";
import { IssueDialog } from "./IssueDialog";
import { KeyIssueView } from "./KeyIssueView";
import {
  cardOf,
  emptyText,
  issueDay,
  KEY_VIEWS,
  keyViewOf,
  LOAD_FAILED,
  shownIssues,
  type KeyIssue,
  type KeyView,
} from "./model";
import "../journals/journals.css";
import "./keys.css";

const JOURNAL_PATH = "/cabinet/journals/keys";
/** Another user's issue, return or correction reloads the list (the opened issue stays). */
const KEY_NOTICES = ["keys"];

export function KeysList(props: WorkspaceContextValue) {
  const { url, navigate } = props;
  const { ready, perms } = usePerms();
  const address = new URL(url, "http://local");
  const journal = address.pathname.startsWith(JOURNAL_PATH);
  if (!ready) return <Spin />;
  if (!perms.includes("keys.view")) {
    return <CenteredMessage title="Выдачи ключей недоступны" text="Доступ выдает администратор компании." />;
  }
  return <KeysListBody url={url} navigate={navigate} journal={journal} perms={perms} />;
}

interface BodyProps {
  url: string;
  navigate: (address: string, replace?: boolean) => void;
  journal: boolean;
  perms: readonly string[];
}

function KeysListBody({ url, navigate, journal, perms }: BodyProps) {
  const query = new URL(url, "http://local").searchParams;
  const view: KeyView | null = journal ? null : keyViewOf(query.get("view"));
  const objectId = query.get("object");
  const search = query.get("q") ?? "";
  const period = parseFilterPeriod(query.get("filterPeriod"));
  const range = journal ? periodRange(period) : null;
  const base = journal ? "/cabinet/journals/keys/" : "/cabinet/keys/";

  const [records, setRecords] = useState<KeyIssue[] | null>(null);
  const [norm, setNorm] = useState<number | null>(null);
  const [loadError, setLoadError] = useState("");
  const [reload, setReload] = useState(0);
  const [objects, setObjects] = useState<ServiceObject[]>([]);
  const [issuing, setIssuing] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [opened, setOpened] = useState<KeyIssue | null>(null);
  const generation = useRef(0);

  useEffect(() => {
    const controller = new AbortController();
    maintenanceModule()
      .objects(controller.signal)
      .then(setObjects, () => undefined);
    return () => controller.abort();
  }, []);

  const from = range?.from;
  const to = range?.to;
  useEffect(() => {
    const mine = ++generation.current;
    const controller = new AbortController();
    setLoadError("");
    keysApi
      .list(
        {
          objectId,
          from,
          to,
          outstanding: view === "out",
          includeVoided: journal || view === "all",
        },
        controller.signal,
      )
      .then(
        (answer) => {
          if (mine !== generation.current) return;
          setRecords(answer.records);
          setNorm(answer.norm);
        },
        (e) => {
          if (mine !== generation.current || controller.signal.aborted) return;
          setLoadError(failureText(e, LOAD_FAILED));
        },
      );
    return () => controller.abort();
  }, [objectId, from, to, view, journal, reload]);

  const shown = useMemo(() => shownIssues(records ?? [], view, search), [records, view, search]);
  const now = Date.now();
  const objectChoices = useMemo(() => objects.map((o) => ({ id: o.id, title: o.title })), [objects]);
  const reloadList = useCallback(() => setReload((n) => n + 1), []);
  useChangeNotices(KEY_NOTICES, reloadList);

  const title = journal ? "Журнал выдачи ключей" : "Ключи и доступ";
  const mayIssue = perms.includes("keys.issue");
  const mayExport = perms.includes("keys.export");

  return (
    <section className={opened ? "jr-page keys-page keys-page--split" : "jr-page keys-page"} aria-label={title}>
      <div className="keys-page__list">
        {journal ? (
          <>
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
          </>
        ) : null}
        <div className="jr-page__top">
          <h2>
            {title}{" "}
            <span className="jr-count" aria-label="Записей">
              {shown.length}
            </span>
          </h2>
          {journal ? (
            mayExport ? (
              <Button type="primary" onClick={() => setExporting(true)}>
                Экспорт
              </Button>
            ) : null
          ) : mayIssue ? (
            <Button type="primary" onClick={() => setIssuing(true)}>
              Выдать ключи
            </Button>
          ) : null}
        </div>
        {view ? (
          <nav aria-label="Состояния выдач">
            <Tabs
              activeKey={view}
              items={KEY_VIEWS.map((v) => ({ key: v.view, label: v.label }))}
              onChange={(key) => navigate(addressWith(url, "view", key === "out" ? null : key), true)}
            />
          </nav>
        ) : null}
        <Input.Search
          key={search}
          aria-label="Поиск"
          placeholder="Объект, помещение, комплект или получатель"
          allowClear
          defaultValue={search}
          onSearch={(v) => navigate(addressWith(url, "q", v.trim() || null), true)}
        />
        <PeriodFilter url={url} navigate={navigate} objects={objectChoices} withoutPeriod={!journal} />
        {loadError ? (
          <Alert
            type="error"
            showIcon
            title={loadError}
            action={
              <Button size="small" onClick={reloadList}>
                Повторить
              </Button>
            }
          />
        ) : null}
        {records === null && !loadError ? (
          <Spin />
        ) : records !== null && shown.length === 0 ? (
          <CenteredMessage
            title={emptyText({ searching: search !== "", journal, view })}
            actions={
              search || objectId || query.get("filterPeriod") ? (
                <Button onClick={() => navigate(addressReset(url), true)}>Сбросить</Button>
              ) : undefined
            }
          />
        ) : (
          <ul className="keys-cards" aria-label="Выдачи">
            {shown.map((issue) => (
              <KeyCardItem
                key={issue.id}
                issue={issue}
                norm={norm}
                now={now}
                active={opened?.id === issue.id}
                onOpen={() => setOpened(issue)}
              />
            ))}
          </ul>
        )}
      </div>
      {opened ? (
        <aside className="keys-page__side" aria-label="Выдача ключей">
          <a
            className="jr-back"
            href={base}
            onClick={(e) => {
              e.preventDefault();
              setOpened(null);
            }}
          >
            Список выдач
          </a>
          <KeyIssueView
            key={opened.id}
            id={opened.id}
            objectId={opened.objectId}
            date={issueDay(opened.issuedAt)}
            returnTo={base}
            navigate={(a, replace) => (a === base ? setOpened(null) : navigate(a, replace))}
            onChanged={reloadList}
          />
        </aside>
      ) : null}
      <IssueDialog
        open={issuing}
        record={null}
        presetObjectId={objectId}
        objects={objectChoices}
        onClose={() => setIssuing(false)}
        onSaved={() => {
          setIssuing(false);
          reloadList();
        }}
      />
      <ExportDialog
        open={exporting}
        onClose={() => setExporting(false)}
        seed={range ?? periodRange(period)}
        objects={objectChoices.length > 1 ? objectChoices : undefined}
        presetObjectId={objectId}
        onExport={(r) =>
          keysApi.exportJournal({ from: r.from, to: r.to, objectId: r.objectId, journalNumber: r.journalNumber })
        }
      />
    </section>
  );
}

function KeyCardItem(props: {
  issue: KeyIssue;
  norm: number | null;
  now: number;
  active: boolean;
  onOpen: () => void;
}) {
  const card = cardOf(props.issue, props.norm, props.now);
  const status = card.status;
  return (
    <li>
      <button
        type="button"
        className={props.active ? "keys-card keys-card--on" : "keys-card"}
        aria-label={`Выдача ${props.issue.shortId ?? ""}`.trim()}
        onClick={props.onOpen}
      >
        <span className="keys-card__top">
          <strong>{card.title}</strong>
          <span
            className={`keys-state keys-state--${status === "Просрочено" ? "late" : status === "На руках" ? "out" : "done"}`}
          >
            {status}
          </span>
        </span>
        <span className="keys-card__id">{card.identity}</span>
        <span>
          {card.place} · {card.kind}
        </span>
        {card.description ? (
          <span className={props.issue.voided ? "keys-card__void" : undefined}>{card.description}</span>
        ) : null}
        <span className="keys-card__facts">
          Кому: {card.holder} · Выдал: {card.issuer}
        </span>
        {card.progress ? (
          <span className="keys-progress">
            {card.progress.fill !== null ? (
              <span className="keys-progress__bar" aria-hidden>
                <span style={{ width: `${Math.round(card.progress.fill * 100)}%` }} />
              </span>
            ) : null}
            <span className="keys-progress__caption">{card.progress.caption}</span>
          </span>
        ) : null}
      </button>
    </li>
  );
}
