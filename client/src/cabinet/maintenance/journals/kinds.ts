// The journal kinds: the ticket journals with the ticket types that belong to each, and the
// document journal kinds of the monthly documents with their labels, rights and wire kinds.

export type TicketJournalKind = "lift" | "comm";

export interface TicketJournalInfo {
  kind: TicketJournalKind;
  title: string;
  hint: string;
  types: readonly string[];
  fileName: string;
}

export const TICKET_JOURNALS: readonly TicketJournalInfo[] = [
  {
    kind: "lift",
    title: "Неисправности лифтов",
    hint: "Форма Ж3. Заверяет владелец лифтов",
    types: ["stuck", "stopped", "emergency", "malfunction", "qr_code"],
    fileName: "Журнал регистрации неисправностей лифтов.pdf",
  },
  {
    kind: "comm",
    title: "Связь и СДК",
    hint: "Форма Ж4. Заверяет специализированная организация",
    types: ["intercom", "dispatch_control"],
    fileName: "Журнал регистрации неисправностей связи и СДК.pdf",
  },
];

export function ticketJournal(kind: TicketJournalKind): TicketJournalInfo {
  return TICKET_JOURNALS.find((j) => j.kind === kind) ?? TICKET_JOURNALS[0];
}

/** The kind named by `?kind=`; null (both kinds) for anything else. */
export function ticketJournalKindOf(value: string | null | undefined): TicketJournalKind | null {
  return value === "lift" || value === "comm" ? value : null;
}

/** A ticket belongs to a journal when its type, trimmed and in lower case, is in the list. */
export function inTicketJournal(kind: TicketJournalKind, ticketType: string | null | undefined): boolean {
  return ticketJournal(kind).types.includes((ticketType ?? "").trim().toLowerCase());
}

/** The hub's journals on the wire (summary and months). */
export const JOURNAL_WIRE_KINDS: Record<string, string> = {
  maintenance: "maintenance",
  inspections: "inspections",
  "tickets-lift": "tickets_lift",
  "tickets-comm": "tickets_comm",
  keys: "keys",
};

export type DocumentJournalKind =
  "ukReport" | "maintenanceJournal" | "inspectionJournal" | "liftTicketsJournal" | "commTicketsJournal" | "keysJournal";

export interface DocumentJournalInfo {
  kind: DocumentJournalKind;
  label: string;
  /** null: the reports area names the tab. */
  tabLabel: string | null;
  /** Any of these rights reads the kind (`journals.preview` reads every kind). */
  perms: readonly string[];
  /** A company module that also grants reading. */
  module?: string;
  /** The kind of the months request; null for the reports area's own. */
  wireKind: string | null;
}

export const DOCUMENT_JOURNALS: readonly DocumentJournalInfo[] = [
  {
    kind: "ukReport",
    label: "Отчет для УК",
    tabLabel: null,
    perms: ["reports.export", "reports.create"],
    module: "reports",
    wireKind: null,
  },
  {
    kind: "maintenanceJournal",
    label: "Журнал ТО",
    tabLabel: "Журнал ТО",
    perms: ["maintenance.export"],
    wireKind: "maintenance",
  },
  {
    kind: "inspectionJournal",
    label: "Осмотры",
    tabLabel: "Осмотры",
    perms: ["inspection.export"],
    wireKind: "inspections",
  },
  {
    kind: "liftTicketsJournal",
    label: "Неисправности лифтов",
    tabLabel: "Неисправности",
    perms: ["tickets.export"],
    wireKind: "tickets_lift",
  },
  {
    kind: "commTicketsJournal",
    label: "Связь и СДК",
    tabLabel: "Связь и СДК",
    perms: ["tickets.export"],
    wireKind: "tickets_comm",
  },
  { kind: "keysJournal", label: "Выдача ключей", tabLabel: "Ключи", perms: ["keys.export"], wireKind: "keys" },
];

/** Whether the user may read the monthly documents of a kind. */
export function mayReadDocumentJournal(
  info: DocumentJournalInfo,
  perms: readonly string[],
  modules: readonly string[] = [],
): boolean {
  if (perms.includes("journals.preview")) return true;
  if (info.perms.some((p) => perms.includes(p))) return true;
  return info.module !== undefined && modules.includes(info.module);
}
