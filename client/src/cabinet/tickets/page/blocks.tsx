// The read-only blocks of the ticket page: the summary of a finished ticket, the road, the
// incident times, the details and the history.
import { useEffect, useState } from "react";
import { formatDateTime, formatTime, relativeTime, timeZone } from "../../../core/format";
import { Button } from "../../../core/ui";
import type { Ticket } from "../model";
import {
  completionTime,
  detailsSource,
  formatDuration,
  historyLook,
  historyNewestFirst,
  incidentKind,
  span,
} from "../lifecycle";

/** Re-renders every `ms` so live durations and relative times move on. */
export function useNow(ms: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(timer);
  }, [ms]);
  return now;
}

function Row({ label, value }: { label: string; value: string }) {
  return (
    <div className="ticket-page__row">
      <span className="ticket-page__label">{label}</span>
      <span className="ticket-page__value">{value}</span>
    </div>
  );
}

export function SummaryBlock({ ticket }: { ticket: Ticket }) {
  if (ticket.status !== "completed" && ticket.status !== "archived") return null;
  const done = completionTime(ticket);
  const rows: Array<[string, number]> = [];
  const push = (label: string, ms: number | null) => {
    if (ms !== null) rows.push([label, ms]);
  };
  if (ticket.enRouteAt) push("Ожидание", span(ticket.createdAt, ticket.enRouteAt));
  push("Дорога", span(ticket.enRouteAt, ticket.arrivedAt));
  push("Работа", span(ticket.arrivedAt, done));
  if (incidentKind(ticket.ticketType)) push("Простой", span(ticket.eventTime, ticket.resolutionTime));
  if (rows.length < 2) return null;
  return (
    <section className="ticket-page__block" aria-label="Итог">
      <h2>Итог</h2>
      {rows.map(([label, ms]) => (
        <Row key={label} label={label} value={formatDuration(ms)} />
      ))}
    </section>
  );
}

export function RoadBlock({ ticket, now }: { ticket: Ticket; now: number }) {
  if (!ticket.enRouteAt) return null;
  const until = ticket.arrivedAt ?? new Date(now).toISOString();
  return (
    <section className="ticket-page__block" aria-label="Дорога">
      <h2>Дорога</h2>
      <Row label="Выехал" value={formatTime(ticket.enRouteAt)} />
      <Row label="В дороге" value={formatDuration(span(ticket.enRouteAt, until) ?? 0)} />
      <Row label="На месте" value={ticket.arrivedAt ? formatTime(ticket.arrivedAt) : "в пути"} />
    </section>
  );
}

export function IncidentBlock({
  ticket,
  now,
  onSetTime,
}: {
  ticket: Ticket;
  now: number;
  onSetTime: (() => void) | null;
}) {
  const kind = incidentKind(ticket.ticketType);
  if (!kind) return null;
  const [startLabel, endLabel] = kind === "stuck" ? ["Застревание", "Освобождение"] : ["Остановка", "Запуск"];
  const time = (value: string | null) =>
    value ? (
      formatTime(value)
    ) : onSetTime ? (
      <Button size="small" onClick={onSetTime}>
        Указать время
      </Button>
    ) : (
      "Не указано"
    );
  let state: string | null = null;
  if (ticket.eventTime && !ticket.resolutionTime)
    state = `Стоит · ${formatDuration(now - Date.parse(ticket.eventTime))} простоя`;
  else if (ticket.eventTime && ticket.resolutionTime)
    state = `Работает · простой ${formatDuration(span(ticket.eventTime, ticket.resolutionTime) ?? 0)}`;
  return (
    <section className="ticket-page__block" aria-label="Время инцидента">
      <h2>Время инцидента</h2>
      <div className="ticket-page__row">
        <span className="ticket-page__label">{startLabel}</span>
        <span className="ticket-page__value">{time(ticket.eventTime)}</span>
      </div>
      <div className="ticket-page__row">
        <span className="ticket-page__label">{endLabel}</span>
        <span className="ticket-page__value">{time(ticket.resolutionTime)}</span>
      </div>
      {state ? <p className="ticket-page__state">{state}</p> : null}
    </section>
  );
}

export function DetailsBlock({ ticket }: { ticket: Ticket }) {
  const source = detailsSource(ticket.source);
  return (
    <section className="ticket-page__block" aria-label="Сведения">
      <h2>Сведения</h2>
      <Row label="Создана" value={formatDateTime(ticket.createdAt)} />
      {ticket.enRouteEtaAt ? <Row label="Ожидается" value={formatDateTime(ticket.enRouteEtaAt)} /> : null}
      {source ? <Row label="Источник" value={source} /> : null}
      {ticket.source === "call_transcription" && !ticket.sourceRecordingId ? <p>Создана из звонка</p> : null}
      <Row label="Обновлена" value={formatDateTime(ticket.updatedAt)} />
      {ticket.evacuatedAt ? <Row label="Эвакуация" value={formatTime(ticket.evacuatedAt)} /> : null}
    </section>
  );
}

export function HistoryBlock({ ticket }: { ticket: Ticket }) {
  const now = useNow(60000);
  let zone = "Europe/Moscow";
  try {
    zone = timeZone();
  } catch {
    // the browser cannot tell its zone
  }
  const events = historyNewestFirst(ticket.timeline);
  return (
    <section className="ticket-page__block" aria-label="История">
      <h2>История</h2>
      {events.length === 0 ? <p>В истории пока нет событий.</p> : null}
      <ol className="ticket-history">
        {events.map((e, i) => {
          const look = historyLook(e);
          return (
            <li
              key={e.id ?? `${e.timestamp}-${i}`}
              className={`ticket-history__item ticket-history__item--${look.tone}`}
              data-icon={look.icon}
            >
              <span className="ticket-history__title">{look.title}</span>
              {e.actor ? <span className="ticket-history__actor"> · {e.actor}</span> : null}
              <time className="ticket-history__time" dateTime={e.timestamp} title={formatDateTime(e.timestamp, zone)}>
                {" "}
                {relativeTime(e.timestamp, now, zone)}
              </time>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
