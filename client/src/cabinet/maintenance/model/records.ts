// The wire records of the maintenance area: regime, plan settings, work calendar, assignments,
// occurrences, records and the company profile.

export interface DayRule {
  avoidWeekend: boolean;
}

export interface RegimeAsset {
  assetId: string;
  objectId: string;
  anchorDate: string;
  source: "fleet" | "house" | "lift" | string;
  dayRule: DayRule;
  nextDate: string | null;
  nextPlanName: string | null;
  name: string;
  location: string;
  modelName: string;
  capacity: number;
  registrationNumber: string;
  journalStartedOn: string | null;
}

export interface RegimeAnswer {
  assets: RegimeAsset[];
  counts: { assets: number; anchored: number };
}

export type RegimeScope = { all: true } | { objectIds: [string] } | { assetIds: [string] };

export interface RegimeRule {
  scope: RegimeScope;
  anchor: { mode: "date"; date: string };
  dayRule: DayRule;
  source: "fleet" | "house" | "lift";
  effectiveFrom?: string;
  resetOwn?: true;
  months?: 1;
}

export interface RegimeSkip {
  assetId?: string;
  reason: string;
}

export interface RegimeResult {
  assets: number;
  skipped: RegimeSkip[];
}

export interface PlanMonth {
  period: string;
  laidOutAt: string | null;
}

export interface PlanSettings {
  liftsPerDay: number;
  workdays: number[];
  planDay: number;
  maxPlanDay?: number;
  pushEnabled: boolean;
  configured: boolean;
  months: PlanMonth[];
}

export type WorkcalKind = "workday" | "short" | "holiday" | "day_off";

export interface WorkcalDay {
  date: string;
  kind: WorkcalKind;
}

export interface AssignmentRow {
  objectId: string;
  mechanic: { id: string; name: string } | null;
  candidates: { id?: string; name: string }[];
  liftIds?: string[];
}

export interface Engineer {
  id: string;
  name: string;
}

export interface LayoutPreview {
  liftsPerDay: number;
  mechanics: { mechanicId: string; name: string; lifts: number }[];
}

export interface Occurrence {
  assetId: string;
  objectId: string;
  period: string;
  date: string;
  produces: "maintenance" | "inspection";
  planName: string;
  planSlug: string;
  liftName: string;
  objectAddress: string;
  registrationNumber: string;
  reason: string;
}

export interface ScheduleAnswer {
  occurrences: Occurrence[];
  dropped: unknown[];
}

export type RecordStatus = "planned" | "completed" | "voided";

export interface MaintenanceRecord {
  id: string;
  shortId?: string;
  liftId: string;
  liftName: string;
  workType: string;
  date: string;
  period?: string | null;
  status: RecordStatus;
  performerId: string | null;
  performerName: string | null;
  creatorName?: string | null;
  description: string | null;
  report: string | null;
  reportMediaUrls: string[];
  signedAt?: string | null;
  createdAt: string;
  voidedAt?: string | null;
  voidedByName?: string | null;
  voidReason?: string | null;
  deletedAt?: string | null;
  transcribedAt?: string | null;
  paperNumber?: string | null;
}

export interface Signatory {
  fullName: string;
  position?: string;
}

export interface OrgProfile {
  legalName: string;
  signatories: { operation?: Signatory; maintenance?: Signatory };
}
