// Who may do what on a ticket, what each action changes, and the checks before finishing.
// The API server applies the same table, so a skipped check here still ends in a refusal.
import type { Ticket } from "../model";
import {
  PAUSE_PREFIX,
  REPAIR_LONG,
  REPAIR_PREFIX,
  REPAIR_SHORT,
  appendParagraph,
  incidentKind,
  isRepairType,
  unionMedia,
  type RepairType,
} from "./vocabulary";

export interface Me {
  id: string | null;
  name: string | null;
  perms: readonly string[];
}

export type Right =
  "accept" | "resume" | "report" | "finish" | "pause" | "repair" | "archive" | "unarchive" | "edit" | "delete";

export const isManager = (me: Me): boolean => me.perms.includes("tickets.update.any");
export const isMine = (ticket: Ticket, me: Me): boolean => !!me.id && ticket.assignedMechanicId === me.id;

/** `inOutbox`: a ticket still waiting for the server allows none of these. */
export function can(right: Right, ticket: Ticket, me: Me, inOutbox = false): boolean {
  if (inOutbox) return false;
  const manager = isManager(me);
  const mine = isMine(ticket, me);
  const s = ticket.status;
  switch (right) {
    case "accept":
      return s === "new" && (manager || me.perms.includes("tickets.action.accept"));
    case "resume":
      return s === "waiting" && (manager || mine);
    case "report":
      return (s === "in_progress" && mine) || (s === "completed" && (mine || manager)) || (s === "archived" && manager);
    case "finish":
    case "pause":
    case "repair":
      return s === "in_progress" && (manager || mine);
    case "archive":
      return s === "completed" && manager;
    case "unarchive":
      return s === "archived" && manager;
    case "edit":
      return manager;
    case "delete":
      return me.perms.includes("tickets.delete");
  }
}

export type PrimaryAction = "accept" | "resume" | "finish" | "archive";

/** The one primary action of the page, in the order accept, resume, finish, archive. */
export function primaryAction(ticket: Ticket, me: Me, inOutbox = false): PrimaryAction | null {
  for (const a of ["accept", "resume", "finish", "archive"] as const) if (can(a, ticket, me, inOutbox)) return a;
  return null;
}

// ---- finishing ----

export const FINISH_NO_REPORT = "Для завершения нужен отчет о работе или вложение.";

/** The first failing rule of finishing, or null when the ticket may be finished. */
export function finishProblem(ticket: Ticket, typedText: string, newFiles: number): string | null {
  const kind = incidentKind(ticket.ticketType);
  if (kind && !ticket.eventTime)
    return kind === "stuck"
      ? "Не указано время застревания. Укажите его в сведениях заявки."
      : "Не указано время остановки. Укажите его в сведениях заявки.";
  const hasReport =
    !!(ticket.completionReport ?? "").trim() ||
    (ticket.completionReportMediaUrls ?? []).length > 0 ||
    !!typedText.trim() ||
    newFiles > 0;
  if (!hasReport) return FINISH_NO_REPORT;
  if (kind && !ticket.resolutionTime)
    return kind === "stuck"
      ? "Не указано время освобождения. Укажите его в сведениях заявки."
      : "Не указано время запуска. Укажите его в сведениях заявки.";
  return null;
}

// ---- pause and repair ----

export type PauseReason = "parts" | "access" | "related" | "decision" | "other";
export const PAUSE_REASONS: ReadonlyArray<{ code: PauseReason; label: string }> = [
  { code: "parts", label: "Ожидание запчастей" },
  { code: "access", label: "Нет доступа к оборудованию" },
  { code: "related", label: "Нужны смежные работы" },
  { code: "decision", label: "Ожидание решения УК" },
  { code: "other", label: "Другое" },
];
export const PAUSE_EMPTY = "Выберите причины приостановки. Для «Другое» укажите причину.";
export const REPAIR_EMPTY = "Укажите неисправность и вид ремонта.";

/** "Работы приостановлены — " and the chosen labels in list order, or null when nothing valid is chosen. */
export function pauseParagraph(reasons: ReadonlySet<PauseReason>, other: string): string | null {
  const parts: string[] = [];
  for (const r of PAUSE_REASONS) {
    if (!reasons.has(r.code)) continue;
    if (r.code === "other") {
      if (!other.trim()) return null;
      parts.push(other.trim());
    } else parts.push(r.label);
  }
  return parts.length ? PAUSE_PREFIX + parts.join(", ") : null;
}

export interface RepairInput {
  kind: RepairType | null;
  fault: string;
  liftStopped: boolean;
  partsAwaited: boolean;
}

export function repairParagraph(input: RepairInput): string | null {
  if (!input.kind || !input.fault.trim()) return null;
  let text = `${REPAIR_PREFIX}${input.fault.trim()}\n${input.liftStopped ? "Лифт остановлен" : "Лифт работает"}`;
  if (input.partsAwaited) text += `\n\n${PAUSE_PREFIX}Ожидание запчастей`;
  return text;
}

export const repairButton = (kind: RepairType): string => `Перевести в ${REPAIR_SHORT[kind]}`;
export const REPAIR_KIND_OPTIONS = (Object.keys(REPAIR_LONG) as RepairType[]).map((k) => ({
  value: k,
  label: REPAIR_LONG[k],
}));
/** "Нужен ремонт" is a manager's choice and only for a ticket not already of a repair type. */
export const mayOfferRepair = (ticket: Ticket, me: Me): boolean => isManager(me) && !isRepairType(ticket.ticketType);

// ---- the changes of the guarded actions ----

export type GuardedAction = "report" | "attach" | "finish" | "pause" | "repair" | "resume" | "archive" | "unarchive";

export interface ActionTexts {
  refusal: string;
  success: string;
  failure: string | null; // null: the error's own message
}

export const ACTION_TEXTS: Record<GuardedAction, ActionTexts> = {
  report: {
    refusal: "Отчет недоступен для изменения. Обновите заявку.",
    success: "Запись добавлена в отчет",
    failure: "Не удалось добавить запись в отчет.",
  },
  attach: {
    refusal: "Отчет недоступен для изменения. Обновите заявку.",
    success: "Вложения добавлены в отчет",
    failure: null,
  },
  finish: {
    refusal: "Заявка больше недоступна для завершения. Обновите ее.",
    success: "Заявка завершена",
    failure: "Не удалось закрыть заявку.",
  },
  pause: {
    refusal: "Работы по заявке недоступны для изменения. Обновите ее.",
    success: "Работы приостановлены",
    failure: "Не удалось сохранить изменения. Повторите.",
  },
  repair: {
    refusal: "Работы по заявке недоступны для изменения. Обновите ее.",
    success: "Заявка переведена в ремонт",
    failure: "Не удалось сохранить изменения. Повторите.",
  },
  resume: {
    refusal: "Возобновление работ недоступно. Обновите заявку.",
    success: "Работы возобновлены",
    failure: "Не удалось изменить статус.",
  },
  archive: {
    refusal: "Архивирование недоступно. Обновите заявку.",
    success: "Заявка в архиве",
    failure: "Не удалось архивировать заявку.",
  },
  unarchive: {
    refusal: "Возврат из архива недоступен. Обновите заявку.",
    success: "Заявка возвращена из архива",
    failure: "Не удалось вернуть заявку из архива.",
  },
};

export const ACCEPT_FAILED = "Не удалось взять заявку в работу.";

export interface ChangeInput {
  text?: string;
  files?: readonly string[];
  pause?: { reasons: ReadonlySet<PauseReason>; other: string };
  repair?: RepairInput;
}

export class RefusedChange extends Error {}

const RIGHT_OF: Record<GuardedAction, Right> = {
  report: "report",
  attach: "report",
  finish: "finish",
  pause: "pause",
  repair: "repair",
  resume: "resume",
  archive: "archive",
  unarchive: "unarchive",
};

/**
 * The fields an action sends, computed from a fresh copy of the ticket; throws `RefusedChange`
 * with the action's refusal text (or the finishing rule) when that copy no longer allows it.
 */
export function computeChange(
  action: GuardedAction,
  fresh: Ticket,
  me: Me,
  input: ChangeInput = {},
): Record<string, unknown> {
  const texts = ACTION_TEXTS[action];
  if (!can(RIGHT_OF[action], fresh, me)) throw new RefusedChange(texts.refusal);
  const files = input.files ?? [];
  const report = (text: string | null | undefined) => appendParagraph(fresh.completionReport, text);
  switch (action) {
    case "report":
      return {
        completionReport: report(input.text),
        completionReportMediaUrls: unionMedia(fresh.completionReportMediaUrls, files),
        timelineEventTitle: "Запись добавлена в отчет",
      };
    case "attach":
      return {
        completionReportMediaUrls: unionMedia(fresh.completionReportMediaUrls, files),
        timelineEventTitle: "Вложения добавлены в отчет",
      };
    case "finish": {
      const problem = finishProblem(fresh, input.text ?? "", files.length);
      if (problem) throw new RefusedChange(problem);
      return {
        status: "completed",
        completionReport: report(input.text),
        completionReportMediaUrls: unionMedia(fresh.completionReportMediaUrls, files),
      };
    }
    case "pause": {
      const paragraph = input.pause ? pauseParagraph(input.pause.reasons, input.pause.other) : null;
      if (!paragraph) throw new RefusedChange(PAUSE_EMPTY);
      return { status: "waiting", completionReport: report(paragraph), timelineEventTitle: "Работы приостановлены" };
    }
    case "repair": {
      if (!mayOfferRepair(fresh, me)) throw new RefusedChange(texts.refusal);
      const paragraph = input.repair ? repairParagraph(input.repair) : null;
      if (!paragraph || !input.repair?.kind) throw new RefusedChange(REPAIR_EMPTY);
      const change: Record<string, unknown> = {
        ticketType: input.repair.kind,
        completionReport: report(paragraph),
        timelineEventTitle: `Нужен ремонт: ${REPAIR_SHORT[input.repair.kind]}`,
      };
      if (input.repair.partsAwaited) change.status = "waiting";
      return change;
    }
    case "resume":
      return { status: "in_progress" };
    case "archive":
      return { status: "archived" };
    case "unarchive":
      return { status: "completed" };
  }
}

/** The plain update of accepting: in progress with me as the engineer. */
export function acceptChange(me: Me): Record<string, unknown> {
  return { status: "in_progress", assignedMechanicId: me.id, assignedMechanicName: me.name };
}
