// One ticket in a list: number (or outbox state), creation day, stage scale, object and lift,
// type and status, description or the report of a finished ticket, creator and engineer, and
// its menu.
import { memo, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { Button, Checkbox, Dropdown, Tag, type MenuProps } from "../../../core/ui";
import {
  STAGE_NAMES,
  compactScale,
  creatorLine,
  keyTime,
  progressStage,
  statusBadge,
  ticketTypeLabel,
  type Tone,
} from "../lifecycle";
import type { Ticket } from "../model";
import { useLocalTicketState } from "../views";
import { createdLabel } from "./model";

export const SENDING_LABEL = "Отправка…";
export const NOT_SENT_LABEL = "Не отправлена";

const TONE_COLORS: Record<Tone, string> = {
  info: "blue",
  warning: "orange",
  neutral: "default",
  success: "green",
  danger: "red",
};

export type CardAction = "open" | "openNew" | "copy" | "edit" | "archive" | "delete" | "fix";

export interface CardProps {
  ticket: Ticket;
  now: number;
  /** Which menu entries the user has; "open", "openNew" and "copy" are always there. */
  manager: boolean;
  mayDelete: boolean;
  selectable: boolean;
  selected: boolean;
  onSelect: (id: string, on: boolean) => void;
  onAction: (action: CardAction, ticket: Ticket) => void;
  /** Extra buttons at the foot of the card (the proposed list's review). */
  footer?: ReactNode;
  /** One line per ticket: number, time, object · lift, type, status, engineer. */
  compact?: boolean;
}

function Number_({ ticket }: { ticket: Ticket }) {
  const local = useLocalTicketState(ticket.id);
  const text =
    local?.state === "sending" ? SENDING_LABEL : local?.state === "failed" ? NOT_SENT_LABEL : `№ ${ticket.shortId}`;
  return <span className="ticket-row__number">{text}</span>;
}

function StageScale({ ticket }: { ticket: Ticket }) {
  const stage = progressStage(ticket);
  if (stage.step === null) return <span className="ticket-card__scale-label">{stage.label}</span>;
  return (
    <span className="ticket-card__scale" title={compactScale(ticket)}>
      <span className="ticket-card__steps" aria-hidden="true">
        {STAGE_NAMES.map((name, i) => (
          <span
            key={name}
            className={"ticket-card__step" + (i < (stage.step ?? 0) ? " ticket-card__step--done" : "")}
          />
        ))}
      </span>
      <span className="ticket-card__scale-label">{compactScale(ticket)}</span>
    </span>
  );
}

function menuItems(ticket: Ticket, manager: boolean, mayDelete: boolean, fixable: boolean): MenuProps["items"] {
  const items: NonNullable<MenuProps["items"]> = [
    { key: "open", label: "Открыть" },
    { key: "openNew", label: "Открыть в новой вкладке" },
    { key: "copy", label: "Скопировать номер", disabled: !ticket.shortId },
  ];
  if (fixable) items.push({ key: "fix", label: "Исправить" });
  if (manager) {
    if (ticket.status !== "archived") items.push({ key: "edit", label: "Изменить" });
    if (ticket.status === "completed") items.push({ key: "archive", label: "Архивировать" });
    if (mayDelete) items.push({ key: "delete", label: "Удалить", danger: true });
  }
  return items;
}

/**
 * Whether a click on the card opens the ticket: not when it lands on the card's own controls
 * (number link, check box, menu, review buttons) or ends a text selection inside the card.
 */
export function opensFromCard(target: EventTarget | null, card: HTMLElement): boolean {
  const el = target instanceof Element ? target : null;
  if (!el || !card.contains(el)) return false;
  if (el.closest("a, button, input, label, [role='menuitem'], .ant-checkbox-wrapper")) return false;
  const selection = typeof window !== "undefined" ? window.getSelection() : null;
  if (selection && !selection.isCollapsed && card.contains(selection.anchorNode)) return false;
  return true;
}

export const TicketCard = memo(function TicketCard(props: CardProps) {
  const { ticket, manager, mayDelete } = props;
  const local = useLocalTicketState(ticket.id);
  const finished = ticket.status === "completed" || ticket.status === "archived";
  const badge = statusBadge(ticket);
  const stuck = ticket.ticketType === "stuck";
  const lift = [ticket.liftName, ticket.liftNumber ? `№ ${ticket.liftNumber}` : null].filter(Boolean).join(" · ");
  const time = keyTime(ticket, props.now);
  const report = (ticket.completionReport ?? "").trim();
  const menu = (
    <Dropdown
      trigger={["click"]}
      menu={{
        items: menuItems(ticket, manager, mayDelete, local?.state === "failed"),
        onClick: ({ key, domEvent }) => {
          domEvent.stopPropagation();
          props.onAction(key as CardAction, ticket);
        },
      }}
    >
      <Button type="text" size="small" aria-label="Действия с заявкой" className="ticket-card__menu">
        ⋯
      </Button>
    </Dropdown>
  );
  const check = props.selectable ? (
    <Checkbox
      checked={props.selected}
      onChange={(e) => props.onSelect(ticket.id, e.target.checked)}
      aria-label={`Выбрать заявку ${ticket.shortId || ""}`.trim()}
    />
  ) : null;
  const number = (
    <a
      className="ticket-card__open"
      href={`/cabinet/tickets/view/?id=${encodeURIComponent(ticket.id)}`}
      onClick={(e) => {
        e.preventDefault();
        props.onAction("open", ticket);
      }}
    >
      <Number_ ticket={ticket} />
    </a>
  );
  const opening = {
    tabIndex: 0,
    onClick: (e: MouseEvent<HTMLElement>) => {
      if (!opensFromCard(e.target, e.currentTarget)) return;
      props.onAction("open", ticket);
    },
    onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
      if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
      e.preventDefault();
      props.onAction("open", ticket);
    },
  };
  if (props.compact) {
    const place = [ticket.objectName || "Без объекта", lift].filter(Boolean).join(" · ");
    return (
      <article
        className={"ticket-row ticket-line" + (props.selected ? " ticket-card--selected" : "")}
        data-ticket-id={ticket.id}
        aria-label={ticket.shortId ? `Заявка № ${ticket.shortId}` : "Заявка"}
        {...opening}
      >
        {check}
        {number}
        <span className="ticket-card__created">{createdLabel(ticket.createdAt)}</span>
        <span className="ticket-row__object ticket-line__place" title={place}>
          {place}
        </span>
        <Tag color={stuck ? "red" : "default"} className="ticket-card__type">
          {ticketTypeLabel(ticket.ticketType)}
        </Tag>
        <Tag color={TONE_COLORS[badge.tone]} className="ticket-card__status">
          {badge.label}
        </Tag>
        <span className="ticket-card__engineer ticket-line__engineer">{ticket.assignedMechanicName ?? ""}</span>
        {props.footer}
        {menu}
      </article>
    );
  }
  return (
    <article
      className={"ticket-row ticket-card" + (props.selected ? " ticket-card--selected" : "")}
      data-ticket-id={ticket.id}
      aria-label={ticket.shortId ? `Заявка № ${ticket.shortId}` : "Заявка"}
      {...opening}
    >
      <header className="ticket-card__head">
        {check}
        {number}
        <span className="ticket-card__created">{createdLabel(ticket.createdAt)}</span>
        <Tag color={stuck ? "red" : "default"} className="ticket-card__type">
          {ticketTypeLabel(ticket.ticketType)}
        </Tag>
        <Tag color={TONE_COLORS[badge.tone]} className="ticket-card__status">
          {badge.label}
        </Tag>
        {menu}
      </header>
      <StageScale ticket={ticket} />
      <div className="ticket-card__place">
        <span className="ticket-row__object">{ticket.objectName || "Без объекта"}</span>
        {lift ? <span className="ticket-card__lift">{lift}</span> : null}
      </div>
      <p className="ticket-row__description">{finished && report ? `Сделано: ${report}` : ticket.description}</p>
      <footer className="ticket-card__foot">
        <span className="ticket-card__creator">{creatorLine(ticket)}</span>
        {ticket.assignedMechanicName ? (
          <span className="ticket-card__engineer">{ticket.assignedMechanicName}</span>
        ) : null}
        {time ? <span className="ticket-card__time">{time}</span> : null}
        {props.footer}
      </footer>
    </article>
  );
});
