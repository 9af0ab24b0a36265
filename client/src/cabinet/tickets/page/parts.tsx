// Drawing parts of the ticket page: they take plain values and callbacks, so tests render them
// without the store.
import { useRef } from "react";
import { Alert, Button, Input, Tag } from "../../../core/ui";
import { TICKET_TEXT_MAX, textLength, type LocalTicketState, type Ticket } from "../model";
import { creatorLine, statusBadge, ticketTypeLabel } from "../lifecycle";
import { TextCounter } from "../TextCounter";
import type { Outcome } from "./controller";

export const STALE_TITLE = "Данные не обновлены";
export const STALE_TEXT = "Не удалось обновить заявку. Показаны последние загруженные данные.";

export function numberText(ticket: Ticket, local: LocalTicketState | undefined): string {
  if (local?.state === "sending") return "Отправка…";
  if (local?.state === "failed") return "Не отправлена";
  return `№ ${ticket.shortId}`;
}

export function BackLink(props: { to: string; label: string; navigate: (address: string) => void }) {
  return (
    <a
      className="ticket-page__back"
      href={props.to}
      aria-label={`Назад к списку: ${props.label}`}
      onClick={(e) => {
        e.preventDefault();
        props.navigate(props.to);
      }}
    >
      ← {props.label}
    </a>
  );
}

export function PageHeader({ ticket, local }: { ticket: Ticket; local: LocalTicketState | undefined }) {
  const badge = statusBadge(ticket);
  return (
    <header className="ticket-page__header">
      <h1>
        <span className="ticket-page__number">{numberText(ticket, local)}</span> {ticketTypeLabel(ticket.ticketType)}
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
  );
}

export function OutboxNotice(props: {
  local: LocalTicketState | undefined;
  correctable: boolean;
  onCorrect: () => void;
  onRetry: () => void;
  onDiscard: () => void;
}) {
  const { local } = props;
  if (local?.state === "sending")
    return (
      <Alert
        type="info"
        title="Отправка заявки"
        description="Номер присвоит сервер после приема. Без сети заявка отправится при подключении."
      />
    );
  if (local?.state !== "failed") return null;
  return (
    <Alert
      type="error"
      title="Заявка не отправлена"
      description={local.error}
      action={
        <span>
          {props.correctable ? <Button onClick={props.onCorrect}>Исправить</Button> : null}{" "}
          <Button onClick={props.onRetry}>Повторить</Button>{" "}
          <Button danger onClick={props.onDiscard}>
            Удалить
          </Button>
        </span>
      }
    />
  );
}

export function StaleNotice({ onRetry }: { onRetry: () => void }) {
  return (
    <Alert
      type="warning"
      title={STALE_TITLE}
      description={STALE_TEXT}
      action={<Button onClick={onRetry}>Повторить</Button>}
    />
  );
}

/** The last action's outcome: a failure block or a success line, never both. */
export function OutcomeLine({ outcome }: { outcome: Outcome }) {
  if (!outcome) return null;
  if (outcome.kind === "failure")
    return <Alert type="error" title="Действие не выполнено" description={outcome.text} />;
  return (
    <p className="ticket-page__status" role="status">
      {outcome.text}
    </p>
  );
}

export function ReportBlock({ ticket }: { ticket: Ticket }) {
  const report = (ticket.completionReport ?? "").trim();
  const media = ticket.completionReportMediaUrls ?? [];
  if (!report && !media.length) return null;
  return (
    <section className="ticket-page__block" aria-label="Отчет о работе">
      <h2>Отчет о работе</h2>
      {(ticket.completionReport ?? "").split(/\n\s*\n/).map((p, i) => (
        <p key={i} className="ticket-report__paragraph">
          {p}
        </p>
      ))}
      {media.length ? <p>Вложения: {media.length}</p> : null}
    </section>
  );
}

export function ReportComposer(props: {
  text: string;
  files: readonly File[];
  busy: boolean;
  mayReport: boolean;
  mayPause: boolean;
  onText: (text: string) => void;
  onFiles: (files: File[]) => void;
  onAdd: () => void;
  onPause: () => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <section className="ticket-page__block ticket-composer" aria-label="Отчет о работе: новая запись">
      <Input.TextArea
        aria-label="Запись в отчет"
        placeholder="Что сделано"
        value={props.text}
        onChange={(e) => props.onText(e.target.value)}
      />
      <TextCounter text={props.text} />
      <input
        ref={input}
        aria-label="Вложения"
        type="file"
        multiple
        hidden
        onChange={(e) => props.onFiles(Array.from(e.target.files ?? []))}
      />
      <div className="ticket-composer__buttons">
        <Button onClick={() => input.current?.click()}>Прикрепить файлы</Button>
        {props.files.length ? <span className="ticket-composer__files">Файлов: {props.files.length}</span> : null}
        {props.mayReport ? (
          <Button
            disabled={
              props.busy || (!props.text.trim() && props.files.length === 0) || textLength(props.text) > TICKET_TEXT_MAX
            }
            onClick={props.onAdd}
          >
            Добавить в отчет
          </Button>
        ) : null}
        {props.mayPause ? <Button onClick={props.onPause}>Приостановить работы</Button> : null}
      </div>
    </section>
  );
}
