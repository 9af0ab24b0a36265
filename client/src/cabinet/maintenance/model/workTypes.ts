// The work-type vocabulary and colours, and the planned rows built from occurrences.
import { type MaintenanceRecord, type Occurrence } from "./records";

const WORK_TYPE_LABELS: Readonly<Record<string, string>> = {
  ТО: "ТО",
  to: "ТО",
  maintenance: "ТО",
  "Maintenance-1": "ТО-1",
  "ТО-1": "ТО-1",
  "ТО-3": "ТО-3",
  "ТО-6": "ТО-6",
  "Maintenance-12": "ТО-12",
  "ТО-12": "ТО-12",
  ПТО: "ПТО",
  "Scheduled repair": "Плановый ремонт",
  "Emergency repair": "Аварийный ремонт",
  repair: "Ремонт",
  other: "Прочее",
};

export function workTypeLabel(value: string | null | undefined): string {
  if (!value) return "—";
  return Object.prototype.hasOwnProperty.call(WORK_TYPE_LABELS, value) ? WORK_TYPE_LABELS[value] : value;
}

const KIND_COLORS: Readonly<Record<string, string>> = {
  "ТО-1": "#0069c7",
  "ТО-3": "#0d9488",
  "ТО-6": "#4f46e5",
  "ТО-12": "#9333ea",
};
/** The colours of new tickets, of work in progress and of secondary text. */
export const TONE_COLORS = { fresh: "#d97706", inProgress: "#2563eb", secondary: "#6b7280" } as const;

export function workTypeColor(value: string | null | undefined): string {
  const label = workTypeLabel(value);
  if (KIND_COLORS[label]) return KIND_COLORS[label];
  const raw = value ?? "";
  if (raw.includes("repair") || raw === "Ремонт") return TONE_COLORS.fresh;
  if (raw.startsWith("ТО") || raw.startsWith("Maintenance") || raw === "ПТО") return TONE_COLORS.inProgress;
  return TONE_COLORS.secondary;
}

const PLANNED_PREFIX = "plan_";

export function plannedWorkType(planSlug: string, planName: string): string {
  switch (planSlug) {
    case "to-1":
      return "Maintenance-1";
    case "to-3":
      return "ТО-3";
    case "to-6":
      return "ТО-6";
    case "to-12":
      return "Maintenance-12";
    default:
      return planName;
  }
}

export function plannedId(assetId: string, period: string): string {
  return `${PLANNED_PREFIX}${assetId}_${period}`;
}

/** The asset and period of a planned id, or null when the id is not one. */
export function parsePlannedId(id: string): { assetId: string; period: string } | null {
  if (!id.startsWith(PLANNED_PREFIX)) return null;
  const rest = id.slice(PLANNED_PREFIX.length);
  const cut = rest.lastIndexOf("_");
  if (cut < 0) return null;
  return { assetId: rest.slice(0, cut), period: rest.slice(cut + 1) };
}

/** An occurrence without a record, shown as a planned record. */
export function plannedRow(o: Occurrence): MaintenanceRecord {
  return {
    id: plannedId(o.assetId, o.period),
    liftId: o.assetId,
    liftName: o.liftName,
    workType: plannedWorkType(o.planSlug, o.planName),
    date: o.date,
    period: o.period,
    status: "planned",
    performerId: null,
    performerName: null,
    description: o.reason || null,
    report: null,
    reportMediaUrls: [],
    createdAt: `${o.date}T00:00:00Z`,
  };
}

export function matchesOccurrence(record: Pick<MaintenanceRecord, "workType">, o: Occurrence): boolean {
  return record.workType === plannedWorkType(o.planSlug, o.planName);
}
