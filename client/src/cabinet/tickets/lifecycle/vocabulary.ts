// The words of tickets: types, statuses, stages, sources and history events with their Russian
// labels, the key times of a card, durations, and the paragraphs of the work report.
import type { Ticket, TicketStatus, TicketTimelineEvent } from "../model";

export interface TicketTypeInfo {
  code: string;
  label: string;
  creatable: boolean;
  journal: "lifts" | "communication" | "none";
}

/** Also the sort order of the type filter; the first four can be chosen by a person. */
export const TICKET_TYPES: readonly TicketTypeInfo[] = [
  { code: "emergency", label: "Неисправность", creatable: true, journal: "lifts" },
  { code: "stopped", label: "Лифт не работает", creatable: true, journal: "lifts" },
  { code: "stuck", label: "Застревание", creatable: true, journal: "lifts" },
  { code: "intercom", label: "Неисправность ДС", creatable: true, journal: "communication" },
  { code: "dispatch_control", label: "Диспетчерский контроль", creatable: false, journal: "communication" },
  { code: "qr_code", label: "QR-код", creatable: false, journal: "lifts" },
  { code: "maintenance", label: "Плановое обслуживание", creatable: false, journal: "none" },
  { code: "repair", label: "Текущий ремонт (ТР)", creatable: false, journal: "none" },
  { code: "repair_emergency", label: "Аварийный ремонт (АР)", creatable: false, journal: "none" },
  { code: "pto", label: "ПТО", creatable: false, journal: "none" },
];

export const CREATABLE_TYPES: readonly string[] = TICKET_TYPES.filter((t) => t.creatable).map((t) => t.code);

export const NO_TYPE_CARD = "Тип не указан";
export const NO_TYPE_FILTER = "Без типа";

/** The older code "malfunction" reads and groups as "emergency". */
export function ticketTypeLabel(type: string | null | undefined, context: "card" | "filter" = "card"): string {
  if (!type) return context === "card" ? NO_TYPE_CARD : NO_TYPE_FILTER;
  if (type === "malfunction") return "Неисправность";
  return TICKET_TYPES.find((t) => t.code === type)?.label ?? type;
}

export function groupedType(type: string): string {
  return type === "malfunction" ? "emergency" : type;
}

export type IncidentKind = "stuck" | "stopped";
export function incidentKind(type: string | null | undefined): IncidentKind | null {
  return type === "stuck" || type === "stopped" ? type : null;
}
export const isIncidentType = (type: string | null | undefined): boolean => incidentKind(type) !== null;

export type RepairType = "repair" | "repair_emergency" | "pto";
export const REPAIR_TYPES: readonly RepairType[] = ["repair", "repair_emergency", "pto"];
export const REPAIR_SHORT: Record<RepairType, string> = { repair: "ТР", repair_emergency: "АР", pto: "ПТО" };
export const REPAIR_LONG: Record<RepairType, string> = { repair: "Текущий", repair_emergency: "Аварийный", pto: "ПТО" };
export const isRepairType = (type: string | null | undefined): type is RepairType =>
  REPAIR_TYPES.includes(type as RepairType);

export function journalOf(type: string | null | undefined): "lifts" | "communication" | null {
  const t = (type ?? "").trim().toLowerCase();
  if (["stuck", "stopped", "emergency", "malfunction", "qr_code"].includes(t)) return "lifts";
  if (["intercom", "dispatch_control"].includes(t)) return "communication";
  return null;
}

// ---- statuses ----

export const STATUS_ORDER: readonly TicketStatus[] = [
  "proposed",
  "new",
  "in_progress",
  "waiting",
  "completed",
  "archived",
];
export const STATUS_LABELS: Record<TicketStatus, string> = {
  proposed: "На проверку",
  new: "Новая",
  in_progress: "В работе",
  waiting: "Ожидание",
  completed: "Выполнена",
  archived: "В архиве",
};
const FIELD_STAGE_LABELS: Record<string, string> = { accepted: "Принята", enRoute: "В пути", onSite: "На месте" };

export function statusLabel(ticket: Pick<Ticket, "status" | "fieldStage">): string {
  if (ticket.status === "in_progress" && ticket.fieldStage && FIELD_STAGE_LABELS[ticket.fieldStage])
    return FIELD_STAGE_LABELS[ticket.fieldStage];
  return STATUS_LABELS[ticket.status as TicketStatus] ?? ticket.status;
}

export type Tone = "info" | "warning" | "neutral" | "success" | "danger";
const STATUS_TONES: Record<string, Tone> = {
  new: "info",
  in_progress: "warning",
  waiting: "neutral",
  completed: "success",
  archived: "neutral",
  proposed: "neutral",
};

export function statusBadge(ticket: Pick<Ticket, "status" | "fieldStage" | "ticketType">): {
  label: string;
  tone: Tone;
} {
  const open = ticket.status !== "completed" && ticket.status !== "archived";
  if (ticket.ticketType === "stuck" && open)
    return { label: ticket.status === "new" ? "Застревание" : statusLabel(ticket), tone: "danger" };
  return { label: statusLabel(ticket), tone: STATUS_TONES[ticket.status] ?? "neutral" };
}

// ---- card stages ----

export const STAGE_NAMES = ["Новая", "Принята", "В пути", "На месте", "Выполнена"] as const;

export interface TicketProgressStage {
  /** 1…5, or null for proposed tickets (no scale). */
  step: number | null;
  label: string;
}

export function progressStage(ticket: Pick<Ticket, "status" | "fieldStage">): TicketProgressStage {
  switch (ticket.status) {
    case "proposed":
      return { step: null, label: "На проверку" };
    case "new":
      return { step: 1, label: "Новая" };
    case "in_progress":
    case "waiting":
      if (ticket.fieldStage === "enRoute") return { step: 3, label: "В пути" };
      if (ticket.fieldStage === "onSite") return { step: 4, label: "На месте" };
      return { step: 2, label: ticket.status === "waiting" ? "Ожидание" : "Принята" };
    case "completed":
    case "archived":
      return { step: 5, label: "Выполнена" };
    default:
      return { step: null, label: ticket.status };
  }
}

/** "Этап {n} из 5", with the stage name before it where it says more than the status label. */
export function compactScale(ticket: Pick<Ticket, "status" | "fieldStage">): string {
  const stage = progressStage(ticket);
  if (stage.step === null) return stage.label;
  if (ticket.status === "waiting") return stage.label;
  const scale = `Этап ${stage.step} из 5`;
  return stage.label !== statusLabel(ticket) ? `${stage.label} · ${scale}` : scale;
}

/** The latest "completed" history event, else the resolution time; only for finished tickets. */
export function completionTime(ticket: Pick<Ticket, "status" | "timeline" | "resolutionTime">): string | null {
  if (ticket.status !== "completed" && ticket.status !== "archived") return null;
  let best: string | null = null;
  let bestMs = -Infinity;
  for (const e of ticket.timeline ?? []) {
    if (e.type !== "completed") continue;
    const ms = Date.parse(e.timestamp);
    if (Number.isFinite(ms) && ms > bestMs) {
      bestMs = ms;
      best = e.timestamp;
    }
  }
  return best ?? ticket.resolutionTime ?? null;
}

export function stageTimes(ticket: Ticket): Array<string | null> {
  return [
    ticket.createdAt,
    ticket.acceptedAt ?? null,
    ticket.enRouteAt ?? null,
    ticket.arrivedAt ?? null,
    completionTime(ticket),
  ];
}

// ---- durations and key times ----

/** Whole minutes, rounded down, never negative: "{m} мин", "{h} ч", "{h} ч {m} мин". */
export function formatDuration(ms: number): string {
  const minutes = Math.max(0, Math.floor((Number.isFinite(ms) ? ms : 0) / 60000));
  if (minutes < 60) return `${minutes} мин`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m ? `${h} ч ${m} мин` : `${h} ч`;
}

export function span(from: string | null | undefined, to: string | null | undefined): number | null {
  if (!from || !to) return null;
  const a = Date.parse(from);
  const b = Date.parse(to);
  return Number.isFinite(a) && Number.isFinite(b) ? b - a : null;
}

function hhmm(value: string, timeZone: string): string {
  return new Intl.DateTimeFormat("ru-RU", { hour: "2-digit", minute: "2-digit", timeZone }).format(new Date(value));
}

/** The key time line of a card, or null when the ticket has none. */
export function keyTime(ticket: Ticket, now: number, timeZone = "Europe/Moscow"): string | null {
  const finished = ticket.status === "completed" || ticket.status === "archived";
  if (isIncidentType(ticket.ticketType) && ticket.eventTime) {
    if (finished && ticket.resolutionTime) {
      const down = span(ticket.eventTime, ticket.resolutionTime) ?? 0;
      return `простой ${formatDuration(down)} · Запуск ${hhmm(ticket.resolutionTime, timeZone)}`;
    }
    if (!finished && !ticket.resolutionTime) return `${formatDuration(now - Date.parse(ticket.eventTime))} простоя`;
  }
  if (ticket.status === "new") return `ждет ${formatDuration(now - Date.parse(ticket.createdAt))}`;
  return null;
}

// ---- sources ----

const CREATOR_SOURCES: Record<string, string> = {
  resident_bot: "Чат-бот",
  call_transcription: "Звонок",
  qr_code: "Заявка по QR-коду",
  intercom_call: "Вызов из кабины",
  email: "Из письма",
};
export function creatorLine(ticket: Pick<Ticket, "source" | "creatorName">): string {
  return CREATOR_SOURCES[ticket.source] ?? (ticket.creatorName || "Не указан");
}
const DETAIL_SOURCES: Record<string, string> = {
  resident_bot: "Чат-бот жителя",
  call_transcription: "Звонок",
  email: "Письмо",
};
export function detailsSource(source: string): string | null {
  return DETAIL_SOURCES[source] ?? null;
}

// ---- history ----

export type HistoryIcon = "plus" | "user" | "paperclip" | "check" | "arrow-right";
export interface HistoryLook {
  title: string;
  icon: HistoryIcon;
  tone: "created" | "mechanic" | "comment" | "photo" | "done" | "status";
}

const STATUS_TITLES: Array<[string[], string]> = [
  [["In progress", "In Progress", "В работе"], "Взята в работу"],
  [["Ожидание", "Awaiting parts"], "Ожидание запчастей"],
  [["Новая", "New"], "Новая"],
  [["Status changed", "Обновлена", "Изменен статус"], "Изменен статус"],
  [["Ticket published"], "Заявка опубликована"],
  [["Ticket edited"], "Заявка отредактирована"],
  [["Report entry added", "Added to report", "Добавлена запись в отчет"], "Добавлена запись в отчет"],
  [["Archived", "В архиве"], "В архив"],
  [
    [
      "Auto-archived in 24 hours",
      "Auto archived after 24 hours",
      "Auto-archived automatically",
      "Auto archived automatically",
    ],
    "Автоархивировано через 24 часа",
  ],
  [["Audio recording added", "Аудиозапись добавлена"], "Аудиозапись добавлена"],
];

export function statusChangeTitle(title: string | undefined): string {
  const t = (title ?? "").trim();
  if (!t) return "Изменен статус";
  for (const [from, to] of STATUS_TITLES) if (from.includes(t)) return to;
  return t;
}

export function historyLook(event: TicketTimelineEvent): HistoryLook {
  switch (event.type) {
    case "created":
      return { title: "Заявка создана", icon: "plus", tone: "created" };
    case "mechanicAssigned":
      return { title: "Механик назначен", icon: "user", tone: "mechanic" };
    case "commentAdded":
      return { title: "Комментарий", icon: "plus", tone: "comment" };
    case "photoAdded":
      return { title: "Добавлено фото", icon: "paperclip", tone: "photo" };
    case "completed":
      return { title: "Заявка выполнена", icon: "check", tone: "done" };
    case "statusChanged":
      return { title: statusChangeTitle(event.title), icon: "arrow-right", tone: "status" };
    default:
      return { title: event.title || "Событие", icon: "arrow-right", tone: "status" };
  }
}

/** Newest first, by the timestamp as text. */
export function historyNewestFirst(timeline: readonly TicketTimelineEvent[] | null | undefined): TicketTimelineEvent[] {
  return [...(timeline ?? [])].sort((a, b) => (a.timestamp < b.timestamp ? 1 : a.timestamp > b.timestamp ? -1 : 0));
}

// ---- the work report ----

export const PAUSE_PREFIX = "Работы приостановлены — ";
export const REPAIR_PREFIX = "Нужен ремонт: ";

/** The existing text and the new one, each trimmed, empty parts dropped, joined by a blank line. */
export function appendParagraph(report: string | null | undefined, text: string | null | undefined): string {
  return [report ?? "", text ?? ""]
    .map((p) => p.trim())
    .filter(Boolean)
    .join("\n\n");
}

export function paragraphs(report: string | null | undefined): string[] {
  return (report ?? "")
    .split(/\n\s*\n/)
    .map((p) => p.trim())
    .filter(Boolean);
}

/** The reasons of the last pause paragraph, or null. */
export function lastPauseReasons(report: string | null | undefined): string | null {
  const last = paragraphs(report)
    .filter((p) => p.startsWith(PAUSE_PREFIX))
    .pop();
  return last ? last.slice(PAUSE_PREFIX.length) : null;
}

/** The lines of the last repair paragraph ("Нужен ремонт: …", "Лифт …"), or null. */
export function lastRepairLines(report: string | null | undefined): string[] | null {
  const last = paragraphs(report)
    .filter((p) => p.startsWith(REPAIR_PREFIX))
    .pop();
  return last
    ? last
        .split("\n")
        .map((l) => l.trim())
        .filter(Boolean)
    : null;
}

/** Report media only grow: the union of both lists, without repeats, in order. */
export function unionMedia(existing: readonly string[] | null | undefined, added: readonly string[]): string[] {
  const out: string[] = [];
  for (const m of [...(existing ?? []), ...added]) if (m && !out.includes(m)) out.push(m);
  return out;
}
