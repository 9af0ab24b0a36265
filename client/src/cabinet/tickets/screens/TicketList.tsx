// The account's tickets straight from the store: what the device holds, shown at once (also
// offline), with tickets still in the outbox marked by their sending state. The full active
// list with filters, search and cards replaces this view.
import { Alert, Button, CenteredMessage } from "../../../core/ui";
import type { CabinetScreen } from "../../../core/cabinet";
import { useLocalTicketState, useTickets } from "../views";
import type { Ticket } from "../model";

export const SENDING_LABEL = "Отправка…";
export const NOT_SENT_LABEL = "Не отправлена";

function TicketNumber({ ticket }: { ticket: Ticket }) {
  const local = useLocalTicketState(ticket.id);
  if (local?.state === "sending") return <span className="ticket-row__number">{SENDING_LABEL}</span>;
  if (local?.state === "failed") return <span className="ticket-row__number">{NOT_SENT_LABEL}</span>;
  return <span className="ticket-row__number">№ {ticket.shortId}</span>;
}

export const TicketList: CabinetScreen = () => {
  const view = useTickets();
  const tickets = [...view.tickets].sort((a, b) =>
    a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0,
  );
  return (
    <section className="ticket-list" aria-label="Заявки">
      <h1>Заявки</h1>
      {view.error && view.ready ? (
        <Alert
          type="warning"
          message="Данные не обновлены"
          description={view.error}
          action={<Button onClick={view.retry}>Повторить</Button>}
        />
      ) : null}
      {view.loading ? <CenteredMessage title="Загрузка заявок…" /> : null}
      {!view.ready && view.error ? (
        <Alert type="error" message={view.error} action={<Button onClick={view.retry}>Повторить</Button>} />
      ) : null}
      <ul className="ticket-list__items">
        {tickets.map((t) => (
          <li key={t.id} className="ticket-row" data-ticket-id={t.id}>
            <TicketNumber ticket={t} />
            <span className="ticket-row__object">{t.objectName}</span>
            <span className="ticket-row__description">{t.description}</span>
          </li>
        ))}
      </ul>
    </section>
  );
};
