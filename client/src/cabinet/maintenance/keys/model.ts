// Key issues of machine rooms: the record, the return norm and the overdue rule, state texts,
// void reasons, the list's search, order and paging, and what a card shows.
import { addDays, formatTime, timeZone, toDate } from "../../../core/format";

export interface KeyIssue {
  id: string;
  shortId?: string | null;
  objectId: string;
  objectTitle?: string | null;
  objectAddress?: string | null;
  machineRoomId?: string | null;
  machineRoom?: string | null;
  room?: string | null;
  keySetId?: string | null;
  keySetLabel?: string | null;
  holderUserId?: string | null;
  holderName: string;
  holderOrg?: string | null;
  holderPosition?: string | null;
  note?: string | null;
  issuedAt: string;
  issuedByName?: string | null;
  returnedAt?: string | null;
  receivedByName?: string | null;
  outstanding: boolean;
  voided: boolean;
  voidedAt?: string | null;
  voidedByName?: string | null;
  voidReason?: string | null;
  exportedAt?: string | null;
}

export type KeyView = "out" | "returned" | "all";

export const KEY_VIEWS: readonly { view: KeyView; label: string }[] = [
  { view: "out", label: "На руках" },
  { view: "returned", label: "Возвращены" },
  { view: "all", label: "Все" },
];

export function keyViewOf(value: string | null): KeyView {
  return value === "returned" || value === "all" ? value : "out";
}

export const VOID_REASONS = ["Ошибочная запись", "Дубль записи", "Ошибка в получателе", "Другая причина"] as const;

export const PAGE_SIZE = 200;
const HOUR_MS = 3_600_000;
const SHORT_MONTHS = ["янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"];

/** The norm in hours when the answer carries a positive number; otherwise none. */
export function normOf(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null;
}

/** Whole hours since the issue, rounded down, never negative. */
export function hoursOnHand(issuedAt: string, now: Date | number = Date.now()): number {
  const at = toDate(issuedAt);
  if (!at) return 0;
  const ms = (typeof now === "number" ? now : now.getTime()) - at.getTime();
  return ms > 0 ? Math.floor(ms / HOUR_MS) : 0;
}

/** Outstanding, a known norm, and more whole hours on hand than the norm. */
export function isOverdue(issue: KeyIssue, norm: number | null, now: Date | number = Date.now()): boolean {
  return issue.outstanding && !issue.voided && norm !== null && hoursOnHand(issue.issuedAt, now) > norm;
}

export function stateText(issue: KeyIssue, norm: number | null, now: Date | number = Date.now()): string {
  if (issue.voided) return "Аннулирована";
  if (isOverdue(issue, norm, now)) return "Просрочено";
  if (issue.outstanding) return "На руках";
  return "Возвращены";
}

/** The issue screen's badge: no overdue form. */
export function badgeText(issue: KeyIssue): string {
  if (issue.voided) return "Аннулирована";
  return issue.outstanding ? "На руках" : "Возвращены";
}

/** "9 мар" of the moment in the browser's zone. */
export function dayMonth(value: string | null | undefined, zone: string = timeZone()): string {
  const at = toDate(value);
  if (!at) return "";
  const parts = new Intl.DateTimeFormat("en-CA", { timeZone: zone, month: "numeric", day: "numeric" }).formatToParts(
    at,
  );
  const get = (type: string) => Number(parts.find((p) => p.type === type)?.value);
  return `${get("day")} ${SHORT_MONTHS[get("month") - 1] ?? ""}`;
}

export interface KeyProgress {
  caption: string;
  /** The bar's fill, 0 to 1; null: no bar. */
  fill: number | null;
}

export function progressOf(issue: KeyIssue, norm: number | null, now: Date | number = Date.now()): KeyProgress | null {
  if (issue.voided) return null;
  if (issue.outstanding) {
    const hours = hoursOnHand(issue.issuedAt, now);
    if (norm === null) return { caption: `На руках: ${hours} ч. Срок не определен`, fill: null };
    return { caption: `На руках: ${hours} ч. Норма: ${norm} ч`, fill: Math.min(1, hours / Math.max(1, norm)) };
  }
  return { caption: `Возвращены ${dayMonth(issue.returnedAt)}`, fill: 1 };
}

export function issueTitle(issue: KeyIssue): string {
  return (issue.objectTitle ?? "").trim() || (issue.objectAddress ?? "").trim() || "Объект не указан";
}

export function placeText(issue: KeyIssue): string {
  return (issue.machineRoom ?? "").trim() || (issue.room ?? "").trim() || "Помещение не указано";
}

export function holderText(issue: KeyIssue): string {
  return (
    [issue.holderName, issue.holderOrg]
      .map((s) => (s ?? "").trim())
      .filter(Boolean)
      .join(" · ") || "Не указан"
  );
}

export interface KeyCard {
  title: string;
  identity: string;
  status: string;
  place: string;
  kind: string;
  description: string;
  holder: string;
  issuer: string;
  progress: KeyProgress | null;
}

export function cardOf(issue: KeyIssue, norm: number | null, now: Date | number = Date.now()): KeyCard {
  const when = `${dayMonth(issue.issuedAt)} ${formatTime(issue.issuedAt)}`.trim();
  return {
    title: issueTitle(issue),
    identity: [issue.shortId ? `№ ${issue.shortId}` : "", when].filter(Boolean).join(" · "),
    status: stateText(issue, norm, now),
    place: placeText(issue),
    kind: (issue.keySetLabel ?? "").trim() || "Комплект не указан",
    description: (issue.voided ? issue.voidReason : issue.note) ?? "",
    holder: holderText(issue),
    issuer: (issue.issuedByName ?? "").trim() || "Не указан",
    progress: progressOf(issue, norm, now),
  };
}

/** Case-insensitive substring in number, object, room, set, holder or note. */
export function matchesSearch(issue: KeyIssue, query: string): boolean {
  const q = query.trim().toLocaleLowerCase("ru");
  if (!q) return true;
  return [
    issue.shortId,
    issue.objectTitle,
    issue.objectAddress,
    issue.machineRoom,
    issue.room,
    issue.keySetLabel,
    issue.holderName,
    issue.holderOrg,
    issue.note,
  ].some((v) => (v ?? "").toLocaleLowerCase("ru").includes(q));
}

const issuedTime = (i: KeyIssue) => toDate(i.issuedAt)?.getTime() ?? 0;

/** "На руках": the longest out first; elsewhere the newest first. "Возвращены" keeps returned rows only. */
export function shownIssues(records: readonly KeyIssue[], view: KeyView | null, query: string): KeyIssue[] {
  const kept = records.filter(
    (r) => (view !== "returned" || (Boolean(r.returnedAt) && !r.voided)) && matchesSearch(r, query),
  );
  const oldestFirst = view === "out";
  return kept.sort((a, b) => (oldestFirst ? issuedTime(a) - issuedTime(b) : issuedTime(b) - issuedTime(a)));
}

export interface IssuePage {
  records?: KeyIssue[];
  returnNormHours?: unknown;
}

/**
 * Pages of 200 from offset 0 until a short page; records de-duplicated by id (first kept) and
 * the norm of the last page.
 */
export async function collectPages(
  page: (offset: number) => Promise<IssuePage>,
): Promise<{ records: KeyIssue[]; norm: number | null }> {
  const seen = new Set<string>();
  const records: KeyIssue[] = [];
  let norm: number | null = null;
  for (let offset = 0; ; offset += PAGE_SIZE) {
    const answer = await page(offset);
    const rows = Array.isArray(answer?.records) ? answer.records : [];
    norm = normOf(answer?.returnNormHours);
    for (const r of rows) {
      if (seen.has(r.id)) continue;
      seen.add(r.id);
      records.push(r);
    }
    if (rows.length < PAGE_SIZE) break;
  }
  return { records, norm };
}

/** The issue screen's search: the day before to the day after, counted in UTC days. */
export function dayWindow(date: string): { from: string; to: string } {
  return { from: addDays(date, -1), to: addDays(date, 1) };
}

/** The issue day as the card passes it: the UTC date of `issuedAt`. */
export function issueDay(issuedAt: string): string {
  const at = toDate(issuedAt);
  if (!at) return "";
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${String(at.getUTCFullYear()).padStart(4, "0")}-${pad(at.getUTCMonth() + 1)}-${pad(at.getUTCDate())}`;
}

export function keyIssueAddress(issue: KeyIssue, returnTo?: string): string {
  const q = new URLSearchParams({ id: issue.id, objectId: issue.objectId, date: issueDay(issue.issuedAt) });
  if (returnTo) q.set("returnTo", returnTo);
  return `/cabinet/keys/view/?${q.toString()}`;
}

export function returnToOf(value: string | null): string {
  return value && value.startsWith("/cabinet/") ? value : "/cabinet/keys/";
}

/** `issuedAt` plus the norm in hours. */
export function dueAt(issue: KeyIssue, norm: number): Date | null {
  const at = toDate(issue.issuedAt);
  return at ? new Date(at.getTime() + norm * HOUR_MS) : null;
}

export function emptyText(state: { searching: boolean; journal: boolean; view: KeyView | null }): string {
  if (state.searching) return "Выдачи не найдены";
  if (state.journal) return "За период записей нет";
  if (state.view === "out") return "Все ключи возвращены";
  return "Выдач нет";
}

export const LOAD_FAILED = "Не удалось загрузить выдачи. Повторите.";
