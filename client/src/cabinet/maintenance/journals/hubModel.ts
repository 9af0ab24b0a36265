// The journals hub's rules: which journals a user sees and the texts of a journal's card.
import { journalEntries, type JournalEntry } from "../../../core/cabinet";
import { monthInPrepositional } from "../model";

export interface JournalSummary {
  kind: string;
  lastRecordAt: string | null;
  weeks: number[];
  months: number[];
  plan: number[];
  done: number[];
  total: number;
}

export interface JournalsSetup {
  configured: boolean;
  liftsWithoutCycle: number;
  housesWithoutMechanic: number;
}

export interface SummaryAnswer {
  journals: JournalSummary[];
  setup: JournalsSetup | null;
}

/** Journals whose right the user has and whose module the company has; all while unknown. */
export function visibleJournals(
  ready: boolean,
  perms: readonly string[],
  modules: readonly string[] | undefined,
): JournalEntry[] {
  if (!ready) return [...journalEntries];
  return journalEntries.filter((e) => perms.includes(e.perm) && (!e.module || !modules || modules.includes(e.module)));
}

const SHORT_MONTHS = ["янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"];

/** "Последняя запись 3 май 2025", "Записей еще не было", or the subtitle without a summary. */
export function lastRecordText(entry: JournalEntry, summary: JournalSummary | undefined): string {
  if (!summary) return entry.subtitle;
  const at = summary.lastRecordAt ? new Date(summary.lastRecordAt) : null;
  if (!at || Number.isNaN(at.getTime())) return "Записей еще не было";
  return `Последняя запись ${at.getDate()} ${SHORT_MONTHS[at.getMonth()]} ${at.getFullYear()}`;
}

/** "1 234 за год", else "Открыть журнал". */
export function footerText(summary: JournalSummary | undefined): string {
  if (!summary) return "Открыть журнал";
  return `${summary.total.toLocaleString("ru-RU")} за год`;
}

/** "<done> из <plan>" with a plan this month, "<n> в <месяце>" with rows, else "". */
export function monthStateText(summary: JournalSummary | undefined, now: Date = new Date()): string {
  if (!summary) return "";
  const plan = summary.plan.at(-1) ?? 0;
  const done = summary.done.at(-1) ?? 0;
  if (plan > 0) return `${done} из ${plan}`;
  const rows = summary.months.at(-1) ?? 0;
  const period = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}`;
  return rows > 0 ? `${rows} в ${monthInPrepositional(period)}` : "";
}

function numbers(value: unknown): number[] {
  return Array.isArray(value) ? value.map((v) => Number(v) || 0) : [];
}

/** The summary answer read defensively. */
export function readSummary(answer: unknown): SummaryAnswer {
  const a = (answer ?? {}) as { journals?: unknown; setup?: Partial<JournalsSetup> | null };
  const journals = Array.isArray(a.journals)
    ? a.journals.map((j: Record<string, unknown>) => ({
        kind: String(j.kind ?? ""),
        lastRecordAt: typeof j.lastRecordAt === "string" ? j.lastRecordAt : null,
        weeks: numbers(j.weeks),
        months: numbers(j.months),
        plan: numbers(j.plan),
        done: numbers(j.done),
        total: Number(j.total) || 0,
      }))
    : [];
  const setup = a.setup
    ? {
        configured: a.setup.configured === true,
        liftsWithoutCycle: Number(a.setup.liftsWithoutCycle) || 0,
        housesWithoutMechanic: Number(a.setup.housesWithoutMechanic) || 0,
      }
    : null;
  return { journals, setup };
}
