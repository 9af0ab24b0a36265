// The ticket page "/cabinet/tickets/view/?id=": the ticket with its outbox state, actions,
// report composer, summary, road, incident, details and history, and the dialogs. State and
// operations live in the page's controller (controller.ts); this file only draws.
import { useEffect, useMemo, useRef } from "react";
import { useStore } from "../../../core/store";
import type { WorkspaceContextValue } from "../../../core/cabinet";
import { Alert, Button, CenteredMessage, Modal } from "../../../core/ui";
import { can, lastPauseReasons, lastRepairLines, mayOfferRepair, primaryAction } from "../lifecycle";
import { LIST_HEADINGS, LIST_PATHS, listMemory } from "../lists/memory";
import { DetailsBlock, HistoryBlock, IncidentBlock, RoadBlock, SummaryBlock, useNow } from "./blocks";
import { EditDialog } from "./EditDialog";
import { PauseRepairDialog } from "./PauseRepairDialog";
import { UkReportDialog } from "./UkReportDialog";
import { BackLink, OutboxNotice, OutcomeLine, PageHeader, ReportBlock, ReportComposer, StaleNotice } from "./parts";
import { useTicketPage } from "./useTicketPage";
import "./ticketPage.css";

export { LOAD_FAILED } from "./controller";
export { STALE_TEXT, STALE_TITLE } from "./parts";
export const NO_ID = "Заявка не указана. Выберите заявку в списке.";
export const NOT_FOUND = "Заявка не найдена.";

const CONFIRMS = {
  archive: { title: "Архивировать заявку?", ok: "Архивировать", busy: "Архивирование…" },
  unarchive: { title: "Вернуть из архива?", ok: "Вернуть", busy: "Возврат…" },
} as const;

/** `embedded`: drawn inside another screen's side panel (the journals), without the way back. */
export function TicketPage({ url, navigate, embedded = false }: WorkspaceContextValue & { embedded?: boolean }) {
  const query = useMemo(() => new URL(url, "http://page.local").searchParams, [url]);
  const id = query.get("id") ?? "";
  const page = useTicketPage(id);
  const { controller, state, ticket, local, inOutbox, me, perms, modules, outbox } = page;
  const lastList = useStore(listMemory, (s) => s.last) ?? "active";
  const back = embedded ? null : (
    <BackLink to={LIST_PATHS[lastList]} label={LIST_HEADINGS[lastList]} navigate={navigate} />
  );
  const now = useNow(30000);
  const editedOnce = useRef<string | null>(null);

  useEffect(() => {
    if (ticket && query.get("edit") === "1" && editedOnce.current !== id && can("edit", ticket, me, inOutbox)) {
      editedOnce.current = id;
      controller.openDialog("edit");
    }
  }, [ticket, query, me, inOutbox, id, controller]);

  if (!id) return <CenteredMessage title={NO_ID} />;
  if (!ticket) {
    if (inOutbox) return <CenteredMessage title={NOT_FOUND} />;
    if (page.current && state.loadError)
      return (
        <section className="ticket-page">
          {back}
          <Alert
            type="error"
            title={state.loadError}
            action={<Button onClick={() => void controller.load()}>Повторить</Button>}
          />
        </section>
      );
    return <CenteredMessage title="Загрузка заявки…" />;
  }

  const { busy, dialog } = state;
  const primary = primaryAction(ticket, me, inOutbox);
  const pauseReasons = ticket.status === "waiting" ? lastPauseReasons(ticket.completionReport) : null;
  const repairLines = lastRepairLines(ticket.completionReport);
  const manager = perms.includes("tickets.update.any");
  const showUk = modules.includes("reports") && perms.includes("reports.export");
  const correctable = local?.state === "failed" && outbox.editableDraft(ticket.id) !== null;
  const mayReport = can("report", ticket, me, inOutbox);

  return (
    <section className="ticket-page" aria-label="Заявка" data-ticket-id={ticket.id}>
      {back}
      <PageHeader ticket={ticket} local={local} />
      <OutboxNotice
        local={local}
        correctable={correctable}
        onCorrect={() => navigate(`/cabinet/tickets/create/?id=${encodeURIComponent(ticket.id)}`)}
        onRetry={() => outbox.retryTicket(ticket.id)}
        onDiscard={() => {
          outbox.discardTicket(ticket.id);
          navigate("/cabinet/tickets/");
        }}
      />
      {page.current && state.stale ? <StaleNotice onRetry={() => void controller.load()} /> : null}
      <OutcomeLine outcome={page.current ? state.outcome : null} />

      <div className="ticket-page__actions">
        {primary === "accept" ? (
          <Button type="primary" disabled={busy} onClick={() => void controller.accept(ticket, me)}>
            Принять в работу
          </Button>
        ) : null}
        {primary === "resume" ? (
          <Button type="primary" disabled={busy} onClick={() => void controller.run("resume", ticket, me)}>
            Возобновить работу
          </Button>
        ) : null}
        {primary === "finish" ? (
          <Button type="primary" disabled={busy} onClick={() => controller.startFinish(ticket)}>
            Закрыть заявку
          </Button>
        ) : null}
        {primary === "archive" ? (
          <Button type="primary" disabled={busy} onClick={() => controller.openDialog("archive")}>
            Архивировать
          </Button>
        ) : null}
        {can("unarchive", ticket, me, inOutbox) ? (
          <Button onClick={() => controller.openDialog("unarchive")}>Вернуть из архива</Button>
        ) : null}
        {can("edit", ticket, me, inOutbox) ? (
          <Button onClick={() => controller.openDialog("edit")}>Редактировать</Button>
        ) : null}
        {showUk && !inOutbox ? <Button onClick={() => controller.openDialog("uk")}>Отчет для УК</Button> : null}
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

      <ReportBlock ticket={ticket} />

      {mayReport || can("finish", ticket, me, inOutbox) ? (
        <ReportComposer
          text={state.text}
          files={state.files}
          busy={busy}
          mayReport={mayReport}
          mayPause={can("pause", ticket, me, inOutbox)}
          onText={(text) => controller.setText(text)}
          onFiles={(files) => controller.setFiles(files)}
          onAdd={() => void controller.addToReport(ticket, me)}
          onPause={() => controller.openDialog("pause")}
        />
      ) : null}

      <SummaryBlock ticket={ticket} />
      <RoadBlock ticket={ticket} now={now} />
      <IncidentBlock
        ticket={ticket}
        now={now}
        onSetTime={manager && !inOutbox ? () => controller.openDialog("edit") : null}
      />
      <DetailsBlock ticket={ticket} />
      <HistoryBlock ticket={ticket} />

      <Modal
        open={dialog === "finish"}
        title="Завершить заявку?"
        okText="Завершить"
        cancelText="Отмена"
        onOk={() => void controller.finish(ticket, me)}
        onCancel={() => controller.closeDialog()}
      >
        Отчет и вложения будут сохранены. Заявка будет отмечена как выполненная.
      </Modal>
      {dialog === "archive" || dialog === "unarchive" ? (
        <Modal
          open
          title={CONFIRMS[dialog].title}
          okText={busy ? CONFIRMS[dialog].busy : CONFIRMS[dialog].ok}
          cancelText="Отмена"
          okButtonProps={{ disabled: busy }}
          onOk={async () => {
            await controller.run(dialog, ticket, me);
            controller.closeDialog();
          }}
          onCancel={() => controller.closeDialog()}
        />
      ) : null}
      {dialog === "pause" ? (
        <PauseRepairDialog
          open
          offerRepair={mayOfferRepair(ticket, me)}
          busy={busy}
          error={state.pauseError}
          onCancel={() => controller.closeDialog()}
          onSubmit={async (mode, input) => {
            if (await controller.run(mode, ticket, me, input, true)) controller.closeDialog();
          }}
        />
      ) : null}
      {dialog === "edit" ? (
        <EditDialog
          ticket={ticket}
          open
          perms={perms}
          performerRoles={page.performerRoles}
          onClose={() => controller.closeDialog()}
          onSave={(fields) => controller.saveEdit(ticket, fields)}
          onDelete={async () => {
            await controller.remove(ticket);
            navigate("/cabinet/tickets/", true);
          }}
        />
      ) : null}
      {dialog === "uk" ? (
        <UkReportDialog
          ticket={ticket}
          open
          mayDraft={perms.includes("reports.create")}
          onClose={() => controller.closeDialog()}
        />
      ) : null}
    </section>
  );
}
