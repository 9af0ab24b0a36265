// The ticket page "/cabinet/tickets/view/?id=": the ticket with its outbox state, actions,
// report composer, summary, road, incident, details and history, and the dialogs.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { failureText, uploadFile, type UploadAnswer } from "../../../core/api";
import { useAccount } from "../../../core/accounts";
import { capabilities, type CabinetScreen } from "../../../core/cabinet";
import { drawingModules, drawingPerms } from "../../../core/cabinet/rights";
import { useStore } from "../../../core/store";
import { Alert, Button, CenteredMessage, Input, Modal, Tag } from "../../../core/ui";
import { ticketsApi } from "../api";
import { timeOf, type Ticket } from "../model";
import { ticketsModule } from "../module";
import { useLocalTicketState, useTicket } from "../views";
import {
  ACTION_TEXTS,
  TicketActions,
  can,
  creatorLine,
  finishProblem,
  lastPauseReasons,
  lastRepairLines,
  mayOfferRepair,
  primaryAction,
  statusBadge,
  ticketTypeLabel,
  type ChangeInput,
  type GuardedAction,
  type Me,
} from "../lifecycle";
import { DetailsBlock, HistoryBlock, IncidentBlock, RoadBlock, SummaryBlock, useNow } from "./blocks";
import { EditDialog } from "./EditDialog";
import { PauseRepairDialog } from "./PauseRepairDialog";
import { UkReportDialog } from "./UkReportDialog";
import "./ticketPage.css";

export const NO_ID = "Заявка не указана. Выберите заявку в списке.";
export const NOT_FOUND = "Заявка не найдена.";
export const LOAD_FAILED = "Не удалось загрузить заявку.";
export const STALE_TITLE = "Данные не обновлены";
export const STALE_TEXT = "Не удалось обновить заявку. Показаны последние загруженные данные.";

type Confirm = "finish" | "archive" | "unarchive" | null;

const CONFIRMS = {
  archive: { title: "Архивировать заявку?", ok: "Архивировать", busy: "Архивирование…" },
  unarchive: { title: "Вернуть из архива?", ok: "Вернуть", busy: "Возврат…" },
} as const;

function newer(a: Ticket | undefined | null, b: Ticket | undefined | null): Ticket | null {
  if (!a) return b ?? null;
  if (!b) return a;
  return timeOf(b.updatedAt) > timeOf(a.updatedAt) ? b : a;
}

function fileRef(answer: UploadAnswer): string {
  return String(answer.url ?? answer.fileKey ?? answer.key ?? "");
}

export const TicketPage: CabinetScreen = ({ url, navigate }) => {
  const query = useMemo(() => new URL(url, "http://page.local").searchParams, [url]);
  const id = query.get("id") ?? "";
  const { store, outbox } = ticketsModule();
  const stored = useTicket(id || null);
  const local = useLocalTicketState(id || null);
  const caps = useStore(capabilities, (s) => s);
  const user = useAccount((s) => s.user);
  // Drawn under the remembered rights until the page's first capability answer.
  const perms = drawingPerms(caps);
  const modules = drawingModules(caps);
  const me: Me = useMemo(
    () => ({ id: user ? String(user.id) : null, name: (user?.name as string | null | undefined) ?? null, perms }),
    [user, perms],
  );
  const actions = useMemo(() => new TicketActions({ api: ticketsApi, store }), [store]);

  const [fetched, setFetched] = useState<Ticket | null>(null);
  const [loadError, setLoadError] = useState<string>("");
  const [stale, setStale] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const [success, setSuccess] = useState("");
  const [text, setText] = useState("");
  const [files, setFiles] = useState<File[]>([]);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [pauseOpen, setPauseOpen] = useState(false);
  const [pauseError, setPauseError] = useState("");
  const [editOpen, setEditOpen] = useState(false);
  const [ukOpen, setUkOpen] = useState(false);
  const generation = useRef(0);
  const editedOnce = useRef(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const now = useNow(30000);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    try {
      const answer = await ticketsApi.get(id);
      if (mine !== generation.current) return;
      store.upsertFromServer(answer);
      setFetched(answer);
      setLoadError("");
      setStale(false);
    } catch (error) {
      if (mine !== generation.current) return;
      const status = (error as { status?: number }).status;
      const held = store.state.getState().list.some((t) => t.id === id);
      if (!held || status === 403 || status === 404) {
        setLoadError(failureText(error, LOAD_FAILED));
      } else setStale(true);
    }
  }, [id, store]);

  // Another ticket: everything of the previous one goes.
  useEffect(() => {
    actions.open(id || null);
    generation.current++;
    setFetched(null);
    setLoadError("");
    setStale(false);
    setFailure("");
    setSuccess("");
    setText("");
    setFiles([]);
    setConfirm(null);
    setPauseOpen(false);
    setEditOpen(false);
    setUkOpen(false);
    editedOnce.current = false;
    if (id && !store.isLocal(id)) void load();
  }, [id, actions, load, store]);

  const inOutbox = !!local;
  const ticket = inOutbox ? (stored ?? null) : newer(fetched, stored);

  useEffect(() => {
    if (ticket && query.get("edit") === "1" && !editedOnce.current && can("edit", ticket, me, inOutbox)) {
      editedOnce.current = true;
      setEditOpen(true);
    }
  }, [ticket, query, me, inOutbox]);

  if (!id) return <CenteredMessage title={NO_ID} />;
  if (!ticket) {
    if (inOutbox) return <CenteredMessage title={NOT_FOUND} />;
    if (loadError)
      return (
        <section className="ticket-page">
          <Alert type="error" title={loadError} action={<Button onClick={() => void load()}>Повторить</Button>} />
        </section>
      );
    return <CenteredMessage title="Загрузка заявки…" />;
  }

  const adopt = (answer: Ticket, message: string) => {
    setFetched(answer);
    setSuccess(message);
    setFailure("");
  };

  const uploadAll = async (): Promise<string[]> => {
    const refs: string[] = [];
    for (const f of files) refs.push(fileRef(await uploadFile(f, "ticket")));
    return refs;
  };

  const run = async (action: GuardedAction, input: ChangeInput = {}, inDialog = false): Promise<boolean> => {
    setBusy(true);
    setFailure("");
    setSuccess("");
    try {
      const answer = await actions.run(action, ticket.id, me, input);
      adopt(
        answer,
        action === "repair" || action === "pause"
          ? input.repair
            ? ACTION_TEXTS.repair.success
            : ACTION_TEXTS.pause.success
          : ACTION_TEXTS[action].success,
      );
      return true;
    } catch (error) {
      const message = failureText(error, ACTION_TEXTS[action].failure ?? "");
      if (inDialog) setPauseError(message);
      else setFailure(message);
      return false;
    } finally {
      setBusy(false);
    }
  };

  const accept = async () => {
    setBusy(true);
    setFailure("");
    setSuccess("");
    try {
      adopt(await actions.accept(ticket, me), "Заявка принята в работу");
    } catch (error) {
      setFailure(failureText(error, "Не удалось взять заявку в работу."));
    } finally {
      setBusy(false);
    }
  };

  const startFinish = () => {
    const problem = finishProblem(ticket, text, files.length);
    if (problem) {
      setFailure(problem);
      return;
    }
    setConfirm("finish");
  };

  const finish = async () => {
    setConfirm(null);
    let refs: string[] = [];
    try {
      refs = await uploadAll();
    } catch (error) {
      setFailure(failureText(error, "Не удалось загрузить файлы."));
      return;
    }
    if (await run("finish", { text, files: refs })) {
      setText("");
      setFiles([]);
    }
  };

  const addToReport = async () => {
    let refs: string[] = [];
    try {
      refs = await uploadAll();
    } catch (error) {
      setFailure(failureText(error, "Не удалось загрузить файлы."));
      return;
    }
    const ok = text.trim() ? await run("report", { text, files: refs }) : await run("attach", { files: refs });
    if (ok) {
      setText("");
      setFiles([]);
    }
  };

  const primary = primaryAction(ticket, me, inOutbox);
  const badge = statusBadge(ticket);
  const pauseReasons = ticket.status === "waiting" ? lastPauseReasons(ticket.completionReport) : null;
  const repairLines = lastRepairLines(ticket.completionReport);
  const manager = perms.includes("tickets.update.any");
  const showUk = modules.includes("reports") && perms.includes("reports.export");
  const number =
    local?.state === "sending" ? "Отправка…" : local?.state === "failed" ? "Не отправлена" : `№ ${ticket.shortId}`;
  const correctable = local?.state === "failed" && outbox.editableDraft(ticket.id) !== null;

  return (
    <section className="ticket-page" aria-label="Заявка" data-ticket-id={ticket.id}>
      <header className="ticket-page__header">
        <h1>
          <span className="ticket-page__number">{number}</span> {ticketTypeLabel(ticket.ticketType)}
        </h1>
        <Tag className={`ticket-badge ticket-badge--${badge.tone}`}>{badge.label}</Tag>
        <p className="ticket-page__object">
          {ticket.objectName}
          {ticket.liftName ? ` · ${ticket.liftName}` : ""}
          {ticket.entrance ? ` · подъезд ${ticket.entrance}` : ""}
        </p>
        <p className="ticket-page__creator">{creatorLine(ticket)}</p>
        {ticket.assignedMechanicName ? (
          <p className="ticket-page__engineer">Механик: {ticket.assignedMechanicName}</p>
        ) : null}
      </header>

      {local?.state === "sending" ? (
        <Alert
          type="info"
          title="Отправка заявки"
          description="Номер присвоит сервер после приема. Без сети заявка отправится при подключении."
        />
      ) : null}
      {local?.state === "failed" ? (
        <Alert
          type="error"
          title="Заявка не отправлена"
          description={local.error}
          action={
            <span>
              {correctable ? (
                <Button onClick={() => navigate(`/cabinet/tickets/create/?id=${encodeURIComponent(ticket.id)}`)}>
                  Исправить
                </Button>
              ) : null}{" "}
              <Button onClick={() => outbox.retryTicket(ticket.id)}>Повторить</Button>{" "}
              <Button
                danger
                onClick={() => {
                  outbox.discardTicket(ticket.id);
                  navigate("/cabinet/tickets/");
                }}
              >
                Удалить
              </Button>
            </span>
          }
        />
      ) : null}
      {stale ? (
        <Alert
          type="warning"
          title={STALE_TITLE}
          description={STALE_TEXT}
          action={<Button onClick={() => void load()}>Повторить</Button>}
        />
      ) : null}
      {failure ? <Alert type="error" title="Действие не выполнено" description={failure} /> : null}
      {success ? (
        <p className="ticket-page__status" role="status">
          {success}
        </p>
      ) : null}

      <div className="ticket-page__actions">
        {primary === "accept" ? (
          <Button type="primary" loading={busy} onClick={accept}>
            Принять в работу
          </Button>
        ) : null}
        {primary === "resume" ? (
          <Button type="primary" loading={busy} onClick={() => void run("resume")}>
            Возобновить работу
          </Button>
        ) : null}
        {primary === "finish" ? (
          <Button type="primary" loading={busy} onClick={startFinish}>
            Закрыть заявку
          </Button>
        ) : null}
        {primary === "archive" ? (
          <Button type="primary" loading={busy} onClick={() => setConfirm("archive")}>
            Архивировать
          </Button>
        ) : null}
        {can("unarchive", ticket, me, inOutbox) ? (
          <Button onClick={() => setConfirm("unarchive")}>Вернуть из архива</Button>
        ) : null}
        {can("edit", ticket, me, inOutbox) ? <Button onClick={() => setEditOpen(true)}>Редактировать</Button> : null}
        {showUk && !inOutbox ? <Button onClick={() => setUkOpen(true)}>Отчет для УК</Button> : null}
      </div>

      {pauseReasons ? <Alert type="warning" title="Работы приостановлены" description={pauseReasons} /> : null}
      {repairLines ? (
        <section className="ticket-page__block" aria-label="Ремонт">
          <h2>Ремонт</h2>
          {repairLines.map((l) => (
            <p key={l}>{l}</p>
          ))}
        </section>
      ) : null}

      <section className="ticket-page__block" aria-label="Описание">
        <h2>Описание</h2>
        <p>{ticket.description}</p>
      </section>

      {(ticket.completionReport ?? "").trim() || (ticket.completionReportMediaUrls ?? []).length ? (
        <section className="ticket-page__block" aria-label="Отчет о работе">
          <h2>Отчет о работе</h2>
          {(ticket.completionReport ?? "").split(/\n\s*\n/).map((p, i) => (
            <p key={i} className="ticket-report__paragraph">
              {p}
            </p>
          ))}
          {(ticket.completionReportMediaUrls ?? []).length ? (
            <p>Вложения: {ticket.completionReportMediaUrls.length}</p>
          ) : null}
        </section>
      ) : null}

      {can("report", ticket, me, inOutbox) || can("finish", ticket, me, inOutbox) ? (
        <section className="ticket-page__block ticket-composer" aria-label="Отчет о работе: новая запись">
          <Input.TextArea
            aria-label="Запись в отчет"
            placeholder="Что сделано"
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          <input
            ref={fileInput}
            aria-label="Вложения"
            type="file"
            multiple
            hidden
            onChange={(e) => setFiles(Array.from(e.target.files ?? []))}
          />
          <div className="ticket-composer__buttons">
            <Button onClick={() => fileInput.current?.click()}>Прикрепить файлы</Button>
            {files.length ? <span className="ticket-composer__files">Файлов: {files.length}</span> : null}
            {can("report", ticket, me, inOutbox) ? (
              <Button disabled={busy || (!text.trim() && files.length === 0)} onClick={addToReport}>
                Добавить в отчет
              </Button>
            ) : null}
            {can("pause", ticket, me, inOutbox) ? (
              <Button
                onClick={() => {
                  setPauseError("");
                  setPauseOpen(true);
                }}
              >
                Приостановить работы
              </Button>
            ) : null}
          </div>
        </section>
      ) : null}

      <SummaryBlock ticket={ticket} />
      <RoadBlock ticket={ticket} now={now} />
      <IncidentBlock ticket={ticket} now={now} onSetTime={manager && !inOutbox ? () => setEditOpen(true) : null} />
      <DetailsBlock ticket={ticket} />
      <HistoryBlock ticket={ticket} />

      <Modal
        open={confirm === "finish"}
        title="Завершить заявку?"
        okText="Завершить"
        cancelText="Отмена"
        onOk={finish}
        onCancel={() => setConfirm(null)}
      >
        Отчет и вложения будут сохранены. Заявка будет отмечена как выполненная.
      </Modal>
      {confirm === "archive" || confirm === "unarchive" ? (
        <Modal
          open
          title={CONFIRMS[confirm].title}
          okText={busy ? CONFIRMS[confirm].busy : CONFIRMS[confirm].ok}
          cancelText="Отмена"
          okButtonProps={{ disabled: busy }}
          onOk={async () => {
            const action = confirm;
            await run(action);
            setConfirm(null);
          }}
          onCancel={() => setConfirm(null)}
        />
      ) : null}
      {pauseOpen ? (
        <PauseRepairDialog
          open
          offerRepair={mayOfferRepair(ticket, me)}
          busy={busy}
          error={pauseError}
          onCancel={() => setPauseOpen(false)}
          onSubmit={async (mode, input) => {
            if (await run(mode, input, true)) setPauseOpen(false);
          }}
        />
      ) : null}
      {editOpen ? (
        <EditDialog
          ticket={ticket}
          open
          perms={perms}
          performerRoles={caps.performerRoleSlugs}
          onClose={() => setEditOpen(false)}
          onSave={async (fields) => {
            try {
              const answer = await ticketsApi.update(ticket.id, fields);
              store.upsertFromServer(answer);
              adopt(answer, "Изменения сохранены");
            } catch (error) {
              throw new Error(failureText(error, "Не удалось сохранить изменения."));
            }
          }}
          onDelete={async () => {
            try {
              await ticketsApi.remove(ticket.id);
            } catch (error) {
              throw new Error(failureText(error, "Не удалось удалить заявку."));
            }
            store.removeTickets([ticket.id]);
            navigate("/cabinet/tickets/", true);
          }}
        />
      ) : null}
      {ukOpen ? (
        <UkReportDialog
          ticket={ticket}
          open
          mayDraft={perms.includes("reports.create")}
          onClose={() => setUkOpen(false)}
        />
      ) : null}
    </section>
  );
};
