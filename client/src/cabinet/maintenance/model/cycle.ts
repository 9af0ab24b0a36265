// The annual month and its anchor, the cycle of maintenance kinds, the regime rule and skip summaries.
import { type DayRule, type RegimeRule, type RegimeScope, type RegimeSkip } from "./records";

/** The annual month m (1–12) as the anchor: the first day of month index m − 12 of this year. */
export function annualMonthToAnchor(month: number, todayDate: string): string {
  if (!Number.isInteger(month) || month < 1 || month > 12) throw new Error("Invalid annual month");
  const year = Number(todayDate.slice(0, 4));
  // Month index m − 12 counted with overflow: m = 12 gives January of this year.
  const anchor = new Date(year, month - 12, 1);
  return `${anchor.getFullYear()}-${String(anchor.getMonth() + 1).padStart(2, "0")}-01`;
}

/** The annual month of an anchor: the month before the anchor's month. */
export function anchorToAnnualMonth(anchorDate: string): number {
  const month = Number(anchorDate.slice(5, 7));
  return ((month + 10) % 12) + 1;
}

export const CYCLE_KINDS = [
  "ТО-1",
  "ТО-1",
  "ТО-3",
  "ТО-1",
  "ТО-1",
  "ТО-6",
  "ТО-1",
  "ТО-1",
  "ТО-3",
  "ТО-1",
  "ТО-1",
  "ТО-12",
] as const;

/** The kind of the period's maintenance for a lift with this anchor. */
export function cycleKind(anchorDate: string, period: string): string {
  const anchorMonth = Number(anchorDate.slice(0, 4)) * 12 + Number(anchorDate.slice(5, 7));
  const month = Number(period.slice(0, 4)) * 12 + Number(period.slice(5, 7));
  return CYCLE_KINDS[(((month - anchorMonth) % 12) + 12) % 12];
}

export const SOURCE_LABELS: Readonly<Record<string, string>> = {
  fleet: "по фонду",
  house: "по дому",
  lift: "свой",
};

/** The rule of the setup screen and the lift card. */
export function regimeRule(
  scope: RegimeScope,
  anchor: string,
  options: {
    source: RegimeRule["source"];
    dayRule?: DayRule;
    effectiveFrom?: string;
    preview?: boolean;
  },
): RegimeRule {
  const rule: RegimeRule = {
    scope,
    anchor: { mode: "date", date: anchor },
    dayRule: options.dayRule ?? { avoidWeekend: true },
    source: options.source,
  };
  if (options.effectiveFrom) rule.effectiveFrom = options.effectiveFrom;
  if ("all" in scope) rule.resetOwn = true;
  if (options.preview) rule.months = 1;
  return rule;
}

export const SKIP_REASONS: Readonly<Record<string, string>> = {
  noCommissioningDate: "нет даты ввода в эксплуатацию",
  alreadyAnchored: "дата уже стоит",
  ownRule: "у лифта своя дата",
  noAnchor: "нет даты начала",
};

/** "2 — дата уже стоит; 1 — у лифта своя дата". */
export function skipSummary(skipped: readonly RegimeSkip[]): string {
  const counts = new Map<string, number>();
  for (const s of skipped) {
    const text = SKIP_REASONS[s.reason] ?? "не изменен";
    counts.set(text, (counts.get(text) ?? 0) + 1);
  }
  return [...counts].map(([text, n]) => `${n} — ${text}`).join("; ");
}
