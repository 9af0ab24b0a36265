// One key issue: found in the list one day around its date, with its key set's state, the
// actions the rights allow (change, take back, void), its sections and history.
import { useCallback, useEffect, useState } from "react";
import { ApiError, failureText } from "../../../core/api";
import { formatDate, formatDateTime, timeZone, toDate } from "../../../core/format";
import { Alert, Button, CenteredMessage, Modal, Select, Spin, Tag } from "../../../core/ui";
import { KEY_SET_STATE_LABELS, type KeySet } from "../../objects";
import { maintenanceModule } from "../module";
import { usePerms } from "../perms";
import { keysApi } from "./api";
import { IssueDialog } from "./IssueDialog";
import { badgeText, dayWindow, dueAt, issueTitle, stateText, VOID_REASONS, type KeyIssue } from "./model";

export const RETURN_FAILED = "Не удалось отметить возврат";
export const VOID_FAILED = "Не удалось аннулировать запись";
export const SET_FAILED = "Не удалось загрузить состояние комплекта. Повторите.";
export const ISSUE_FAILED = "Не удалось загрузить запись. Повторите.";

export interface KeyIssueViewProps {
  id: string;
  objectId: string;
  date: string;
  navigate: (address: string, replace?: boolean) => void;
  returnTo: string;
  /** Told after a change, so a list beside it reloads. */
  onChanged?: () => void;
}

type Load =
  | { status: "loading" }
  | { status: "ready"; record: KeyIssue; norm: number | null }
  | { status: "missing" }
  | { status: "forbidden" }
  | { status: "failed"; text: string };

const dash = (v: string | null | undefined) => ((v ?? "").trim() ? (v as string) : "—");

function Fact(props: { label: string; value: string }) {
  return (
    <div className="keys-fact">
      <dt>{props.label}</dt>
      <dd>{props.value}</dd>
    </div>
  );
}

export function KeyIssueView(props: KeyIssueViewProps) {
  const { id, objectId, date } = props;
  const { ready, perms } = usePerms();
  const may = (perm: string) => !ready || perms.includes(perm);
  const [load, setLoad] = useState<Load>({ status: "loading" });
  const [reload, setReload] = useState(0);
  const [keySet, setKeySet] = useState<{ id: string; set: KeySet | null; failed: boolean } | null>(null);
  const [setAttempt, setSetAttempt] = useState(0);
  const [actionError, setActionError] = useState("");
  const [returning, setReturning] = useState(false);
  const [editing, setEditing] = useState(false);
  const [voiding, setVoiding] = useState(false);
  const [objects, setObjects] = useState<{ id: string; title: string }[]>([]);

  useEffect(() => {
    const controller = new AbortController();
    setLoad((l) => (l.status === "ready" ? l : { status: "loading" }));
    const window = dayWindow(date);
    keysApi.list({ objectId, includeVoided: true, ...window }, controller.signal).then(
      ({ records, norm }) => {
        if (controller.signal.aborted) return;
        const record = records.find((r) => r.id === id);
        setLoad(record ? { status: "ready", record, norm } : { status: "missing" });
      },
      (e) => {
        if (controller.signal.aborted) return;
        if (e instanceof ApiError && e.status === 403) setLoad({ status: "forbidden" });
        else if (e instanceof ApiError && e.status === 404) setLoad({ status: "missing" });
        else setLoad({ status: "failed", text: failureText(e, ISSUE_FAILED) });
      },
    );
    return () => controller.abort();
  }, [id, objectId, date, reload]);

  const setId = load.status === "ready" ? (load.record.keySetId ?? null) : null;
  useEffect(() => {
    if (!setId) {
      setKeySet(null);
      return;
    }
    let live = true;
    setKeySet((k) => (k?.id === setId && !k.failed ? k : null));
    keysApi.keySet(setId).then(
      (set) => live && setKeySet({ id: setId, set, failed: false }),
      () => live && setKeySet({ id: setId, set: null, failed: true }),
    );
    return () => {
      live = false;
    };
  }, [setId, setAttempt, reload]);

  useEffect(() => {
    if (!editing) return;
    const controller = new AbortController();
    maintenanceModule()
      .objects(controller.signal)
      .then(
        (list) => setObjects(list.map((o) => ({ id: o.id, title: o.title }))),
        () => undefined,
      );
    return () => controller.abort();
  }, [editing]);

  const changed = useCallback(() => {
    setReload((n) => n + 1);
    props.onChanged?.();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.onChanged]);

  const back = (
    <a
      className="jr-back"
      href={props.returnTo}
      onClick={(e) => {
        e.preventDefault();
        props.navigate(props.returnTo);
      }}
    >
      Выдача ключей
    </a>
  );

  if (load.status === "loading") return <Spin />;
  if (load.status === "missing") {
    return (
      <CenteredMessage
        title="Запись не найдена"
        text="Запись недоступна по этой ссылке."
        actions={<Button onClick={() => props.navigate(props.returnTo)}>К журналу</Button>}
      />
    );
  }
  if (load.status === "forbidden") return <CenteredMessage title="Нет доступа" />;
  if (load.status === "failed") {
    return (
      <Alert
        type="error"
        showIcon
        title={load.text}
        action={<Button onClick={() => setReload((n) => n + 1)}>Повторить</Button>}
      />
    );
  }

  const { record, norm } = load;
  const loadedSet = keySet && keySet.id === record.keySetId ? keySet : null;
  const setLost = loadedSet?.set?.state === "lost";
  const mayTakeBack = !record.keySetId || (loadedSet !== null && loadedSet.set !== null && !setLost);
  const zone = timeZone();
  const heading = record.shortId ? `№ ${record.shortId}` : "Запись";
  const title = issueTitle(record);
  const subLine = [(record.machineRoom ?? "").trim() || (record.room ?? "").trim(), (record.keySetLabel ?? "").trim()]
    .filter(Boolean)
    .join(" · ");
  const exportedAt = toDate(record.exportedAt);
  const voidedAt = toDate(record.voidedAt);
  const voidedAfterPrint = exportedAt !== null && voidedAt !== null && voidedAt.getTime() > exportedAt.getTime();
  const due = norm !== null ? dueAt(record, norm) : null;

  const takeBack = async () => {
    setReturning(true);
    setActionError("");
    try {
      await keysApi.takeBack(record.id);
      changed();
    } catch (e) {
      setActionError(failureText(e, RETURN_FAILED));
    } finally {
      setReturning(false);
    }
  };

  return (
    <article className="keys-issue" aria-label="Выдача ключей">
      {back}
      <h2>{heading}</h2>
      <header className="keys-issue__head">
        <Tag color={record.voided ? "default" : record.outstanding ? "orange" : "green"}>{badgeText(record)}</Tag>
        <span>
          {formatDate(record.issuedAt)}
          {record.shortId ? ` · ${record.shortId}` : ""}
        </span>
        <h3>{title}</h3>
        {subLine ? <p>{subLine}</p> : null}
        <dl className="keys-facts">
          <Fact label="Выдал" value={dash(record.issuedByName)} />
          <Fact label="Кому" value={dash(record.holderName)} />
        </dl>
      </header>
      <div className="keys-actions">
        {record.outstanding && may("keys.issue") ? <Button onClick={() => setEditing(true)}>Изменить</Button> : null}
        {record.outstanding && may("keys.issue") && mayTakeBack ? (
          <Button type="primary" loading={returning} onClick={() => void takeBack()}>
            Принять возврат
          </Button>
        ) : null}
        {!record.voided && may("keys.void") ? (
          <Button danger onClick={() => setVoiding(true)}>
            Аннулировать
          </Button>
        ) : null}
      </div>
      {actionError ? <Alert type="error" showIcon title={actionError} /> : null}
      {record.voided ? (
        <section aria-label="Аннулирование">
          <h4>Аннулирование</h4>
          <p>
            <s>{dash(record.voidReason)}</s>
          </p>
          {voidedAfterPrint ? <p>Строка аннулирована после выдачи документа</p> : null}
        </section>
      ) : null}
      {(record.note ?? "").trim() ? (
        <section aria-label="Отметка">
          <h4>Отметка</h4>
          <p>{record.note}</p>
        </section>
      ) : null}
      <section aria-label="Сроки">
        <h4>Сроки</h4>
        <dl className="keys-facts">
          <Fact label="Выдано" value={formatDateTime(record.issuedAt)} />
          {record.voided ? (
            <Fact label="Аннулировано" value={record.voidedAt ? formatDateTime(record.voidedAt) : "—"} />
          ) : record.returnedAt ? (
            <Fact label="Возвращено" value={formatDateTime(record.returnedAt)} />
          ) : due === null ? (
            <Fact label="Срок возврата" value="Не определен" />
          ) : (
            <Fact label="Вернуть к" value={formatDateTime(due)} />
          )}
        </dl>
      </section>
      {record.keySetId ? (
        <section aria-label="Комплект ключей">
          <h4>Комплект ключей</h4>
          {loadedSet?.failed ? (
            <Alert
              type="warning"
              showIcon
              title={SET_FAILED}
              action={
                <Button size="small" onClick={() => setSetAttempt((n) => n + 1)}>
                  Повторить
                </Button>
              }
            />
          ) : null}
          <dl className="keys-facts">
            <Fact label="Комплект" value={dash(record.keySetLabel)} />
            <Fact
              label="Состояние комплекта"
              value={loadedSet?.set ? KEY_SET_STATE_LABELS[loadedSet.set.state ?? "active"] : "—"}
            />
            <Fact label="Состояние выдачи" value={stateText(record, norm)} />
          </dl>
          {setLost && record.outstanding ? <p>Комплект утерян. Выдача не закрывается обычным возвратом.</p> : null}
        </section>
      ) : null}
      <section aria-label="Запись">
        <h4>Запись</h4>
        <dl className="keys-facts">
          {title !== heading && record.objectTitle ? <Fact label="Объект" value={record.objectTitle} /> : null}
          <Fact label="Организация" value={dash(record.holderOrg)} />
          <Fact label="Должность" value={dash(record.holderPosition)} />
          {record.returnedAt ? <Fact label="Принял возврат" value={dash(record.receivedByName)} /> : null}
          <Fact
            label="Вошла в документ"
            value={record.exportedAt ? formatDateTime(record.exportedAt) : "Еще не печаталась"}
          />
        </dl>
      </section>
      <section aria-label="История">
        <h4>История</h4>
        <ul className="keys-history">
          <li>
            Выданы · {formatDateTime(record.issuedAt, zone)} · {dash(record.issuedByName)}
          </li>
          {record.returnedAt ? (
            <li>
              Возвращены · {formatDateTime(record.returnedAt, zone)} · {dash(record.receivedByName)}
            </li>
          ) : null}
          {record.voided ? (
            <li>
              Аннулирована · {record.voidedAt ? formatDateTime(record.voidedAt, zone) : "—"} ·{" "}
              {dash(record.voidedByName)}
            </li>
          ) : null}
        </ul>
      </section>
      <IssueDialog
        open={editing}
        record={record}
        presetObjectId={record.objectId}
        objects={objects.length > 0 ? objects : [{ id: record.objectId, title }]}
        onClose={() => setEditing(false)}
        onSaved={() => {
          setEditing(false);
          changed();
        }}
      />
      {voiding ? (
        <VoidDialog
          onClose={() => setVoiding(false)}
          onVoid={async (reason) => {
            await keysApi.voidIssues([record.id], reason);
            setVoiding(false);
            changed();
          }}
        />
      ) : null}
    </article>
  );
}

function VoidDialog(props: { onClose: () => void; onVoid: (reason: string) => Promise<void> }) {
  const [reason, setReason] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  return (
    <Modal
      open
      title="Аннулировать запись"
      closable={!busy}
      maskClosable={!busy}
      onCancel={() => {
        if (!busy) props.onClose();
      }}
      footer={[
        <Button key="cancel" disabled={busy} onClick={props.onClose}>
          Отмена
        </Button>,
        <Button
          key="void"
          danger
          type="primary"
          disabled={!reason}
          loading={busy}
          onClick={async () => {
            if (!reason) return;
            setBusy(true);
            setError("");
            try {
              await props.onVoid(reason);
            } catch (e) {
              setError(failureText(e, VOID_FAILED));
              setBusy(false);
            }
          }}
        >
          Аннулировать
        </Button>,
      ]}
    >
      <p>Строка останется в журнале зачеркнутой, причина напечатается рядом.</p>
      <Select
        aria-label="Причина"
        placeholder="Выберите причину"
        style={{ width: "100%" }}
        value={reason ?? undefined}
        options={VOID_REASONS.map((r) => ({ value: r, label: r }))}
        onChange={(v: string) => setReason(v)}
      />
      {error ? <Alert type="error" showIcon title={error} /> : null}
    </Modal>
  );
}
