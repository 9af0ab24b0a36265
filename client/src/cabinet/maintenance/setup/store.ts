// The setup screen's state and operations: the loads (settings, regime and objects together;
// the company profile and the month's calendar on their own; the pinning section in batches),
// the settings saved at once, the annual month by preview → confirm → apply, pinning in
// sequence and the plan build. A change made while a save or a build runs is ignored.
import { ObservableStore } from "../../../core/store";
import type { ServiceObject } from "../../objects/model";
import type { MaintenanceApi } from "../api";
import {
  HOUSE_FORMS_IN,
  anchorToAnnualMonth,
  annualMonthToAnchor,
  firstOfMonth,
  liftCount,
  monthDates,
  monthTitle,
  monthsToBuild,
  maintenanceErrorMessage,
  plural,
  regimeRule,
  skipSummary,
  type AssignmentRow,
  type Engineer,
  type OrgProfile,
  type PlanSettings,
  type RegimeAnswer,
  type RegimeRule,
  type WorkcalDay,
} from "../model";
import { NetError, failureText } from "../../../core/api";

export const ASSIGNMENT_BATCH = 80;

export type Load<T> =
  | { state: "idle" | "loading"; data: T | null }
  | { state: "ready"; data: T }
  | { state: "error"; data: T | null; message: string };

export interface HouseRow {
  objectId: string;
  title: string;
  lifts: number;
  mechanic: { id: string; name: string } | null;
  candidates: { name: string }[];
}

export interface SetupState {
  base: Load<{ settings: PlanSettings; regime: RegimeAnswer; objects: ServiceObject[] }>;
  profile: Load<OrgProfile>;
  calendar: WorkcalDay[];
  houses: Load<{ rows: HouseRow[]; engineers: Engineer[] }> & { forbidden?: boolean };
  busy: "save" | "build" | null;
}

export interface SetupDeps {
  api: MaintenanceApi;
  objects: (signal?: AbortSignal) => Promise<ServiceObject[]>;
  today: () => string;
}

export interface Outcome {
  ok: boolean;
  message: string;
}

export interface CycleGroup {
  objectId: string;
  title: string;
  lifts: number;
  pending: number;
  month: number | null;
  mixed: boolean;
}

export function objectTitle(o: Pick<ServiceObject, "title" | "address"> | undefined): string {
  return o?.title || o?.address || "Дом";
}

/** The regime grouped by object: pending objects first, then in list order, unknown last. */
export function cycleGroups(regime: RegimeAnswer, objects: readonly ServiceObject[]): CycleGroup[] {
  const order = new Map(objects.map((o, i) => [o.id, i]));
  const byId = new Map(objects.map((o) => [o.id, o]));
  const groups = new Map<string, { lifts: number; pending: number; months: Set<number> }>();
  for (const a of regime.assets) {
    const g = groups.get(a.objectId) ?? { lifts: 0, pending: 0, months: new Set<number>() };
    g.lifts += 1;
    if (a.anchorDate) g.months.add(anchorToAnnualMonth(a.anchorDate));
    else g.pending += 1;
    groups.set(a.objectId, g);
  }
  const out: CycleGroup[] = [...groups].map(([objectId, g]) => {
    const mixed = g.months.size > 1 || (g.months.size > 0 && g.pending > 0);
    return {
      objectId,
      title: objectTitle(byId.get(objectId)),
      lifts: g.lifts,
      pending: g.pending,
      mixed,
      month: !mixed && g.months.size === 1 ? [...g.months][0] : null,
    };
  });
  const rank = (id: string) => order.get(id) ?? Number.MAX_SAFE_INTEGER;
  return out.sort((a, b) => Number(b.pending > 0) - Number(a.pending > 0) || rank(a.objectId) - rank(b.objectId));
}

/** Lifts per annual month, January first. */
export function liftsPerAnnualMonth(regime: RegimeAnswer): number[] {
  const counts = new Array<number>(12).fill(0);
  for (const a of regime.assets) if (a.anchorDate) counts[anchorToAnnualMonth(a.anchorDate) - 1] += 1;
  return counts;
}

function idle<T>(): Load<T> {
  return { state: "idle", data: null };
}

export class SetupStore extends ObservableStore<SetupState> {
  private generation = 0;
  private housesGeneration = 0;

  constructor(private readonly deps: SetupDeps) {
    super({
      base: idle<NonNullable<SetupState["base"]["data"]>>(),
      profile: idle<OrgProfile>(),
      calendar: [],
      houses: idle<NonNullable<SetupState["houses"]["data"]>>(),
      busy: null,
    });
  }

  get today(): string {
    return this.deps.today();
  }

  /** Settings, regime and objects together; the profile and the calendar on their own. */
  async load(): Promise<void> {
    const generation = ++this.generation;
    const { api } = this.deps;
    this.setState({ base: { state: "loading", data: this.getState().base.data } });
    const month = this.today.slice(0, 7);
    const dates = monthDates(month);
    void this.loadProfile();
    void api
      .workcal(dates[0], dates[dates.length - 1])
      .then((calendar) => generation === this.generation && this.setState({ calendar }))
      .catch(() => generation === this.generation && this.setState({ calendar: [] }));
    try {
      const [settings, regime, objects] = await Promise.all([api.settings(), api.regime(), this.deps.objects()]);
      if (generation !== this.generation) return;
      this.setState({ base: { state: "ready", data: { settings, regime, objects } } });
    } catch (error) {
      if (generation !== this.generation) return;
      this.setState({
        base: {
          state: "error",
          data: this.getState().base.data,
          message: error instanceof Error ? error.message : "Не удалось загрузить",
        },
      });
    }
  }

  async loadProfile(): Promise<void> {
    this.setState({ profile: { state: "loading", data: this.getState().profile.data } });
    try {
      this.setState({ profile: { state: "ready", data: await this.deps.api.orgProfile() } });
    } catch (error) {
      this.setState({
        profile: { state: "error", data: null, message: error instanceof Error ? error.message : "" },
      });
    }
  }

  private async reloadRegime(): Promise<void> {
    const regime = await this.deps.api.regime();
    const base = this.getState().base;
    if (base.data) this.setState({ base: { state: "ready", data: { ...base.data, regime } } });
  }

  /** Objects and engineers together, then the assignment rows in batches, one after another. */
  async loadHouses(): Promise<void> {
    const generation = ++this.housesGeneration;
    const { api } = this.deps;
    this.setState({ houses: { state: "loading", data: this.getState().houses.data } });
    try {
      const [objects, engineers] = await Promise.all([this.deps.objects(), api.engineers()]);
      const rows: AssignmentRow[] = [];
      for (let i = 0; i < objects.length; i += ASSIGNMENT_BATCH) {
        const batch = objects.slice(i, i + ASSIGNMENT_BATCH).map((o) => o.id);
        rows.push(...(await api.assignment(batch)));
        if (generation !== this.housesGeneration) return;
      }
      const known = new Map(rows.map((r) => [r.objectId, r]));
      const houses: HouseRow[] = [];
      for (const o of objects) {
        const row = known.get(o.id);
        const lifts = row?.liftIds?.length ?? 0;
        if (!row || lifts === 0) continue;
        houses.push({
          objectId: o.id,
          title: objectTitle(o),
          lifts,
          mechanic: row.mechanic,
          candidates: row.candidates ?? [],
        });
      }
      if (generation !== this.housesGeneration) return;
      this.setState({ houses: { state: "ready", data: { rows: houses, engineers } } });
    } catch (error) {
      if (generation !== this.housesGeneration) return;
      const forbidden = error instanceof NetError && error.status === 403;
      this.setState({
        houses: {
          state: "error",
          data: this.getState().houses.data,
          message: error instanceof Error ? error.message : "",
          forbidden,
        },
      });
    }
  }

  /** Applies one setting at once; ignored while a save or a build runs. */
  async saveSetting(change: Partial<Omit<PlanSettings, "months" | "maxPlanDay">>): Promise<Outcome | null> {
    const state = this.getState();
    if (state.busy || !state.base.data) return null;
    const before = state.base.data;
    this.setState({
      busy: "save",
      base: { state: "ready", data: { ...before, settings: { ...before.settings, ...change } } },
    });
    try {
      const settings = await this.deps.api.saveSettings(change);
      const now = this.getState().base.data ?? before;
      this.setState({ busy: null, base: { state: "ready", data: { ...now, settings } } });
      return { ok: true, message: "Настройка сохранена" };
    } catch (error) {
      const now = this.getState().base.data ?? before;
      this.setState({ busy: null, base: { state: "ready", data: { ...now, settings: before.settings } } });
      return { ok: false, message: maintenanceErrorMessage(error, "Не удалось сохранить норму выездов") };
    }
  }

  /** The rule for an object (or for the whole fleet with null) and the chosen annual month. */
  cycleRule(objectId: string | null, month: number, preview: boolean): RegimeRule {
    const anchor = annualMonthToAnchor(month, this.today);
    return regimeRule(objectId ? { objectIds: [objectId] } : { all: true }, anchor, {
      source: objectId ? "house" : "fleet",
      effectiveFrom: firstOfMonth(this.today),
      preview,
    });
  }

  /** Asks the server what the rule would change: the confirmation's title and text. */
  async previewCycle(
    objectId: string | null,
    month: number,
  ): Promise<{ ok: true; title: string; text: string } | { ok: false; message: string }> {
    const base = this.getState().base.data;
    try {
      const result = await this.deps.api.previewRegime(this.cycleRule(objectId, month, true));
      const monthName = monthTitle(`2000-${String(month).padStart(2, "0")}`)
        .split(" ")[0]
        .toLowerCase();
      if (!objectId) {
        const all = base?.regime.counts.assets ?? result.assets;
        return {
          ok: true,
          title: "Один месяц ТО-12 для всего фонда?",
          text: `${liftCount(all)} получат этот месяц ТО-12 — и те, кому дату ставили отдельно. Прошлые месяцы останутся как есть`,
        };
      }
      const title = objectTitle(base?.objects.find((o) => o.id === objectId));
      let text = `${title}: ${liftCount(result.assets)} получат этот месяц ТО-12. Прошлые месяцы останутся как есть.`;
      if (result.skipped.length) text += ` Не изменятся: ${skipSummary(result.skipped)}.`;
      return { ok: true, title: `ТО-12 — ${monthName}?`, text };
    } catch (error) {
      if (error instanceof NetError && error.status === 403)
        return { ok: false, message: "Менять циклы может только планировщик" };
      return { ok: false, message: exceptionText(error, "Не удалось проверить дату") };
    }
  }

  async applyCycle(objectId: string | null, month: number): Promise<Outcome> {
    try {
      const result = await this.deps.api.applyRegime(this.cycleRule(objectId, month, false));
      let message = objectId ? "Месяц ТО-12 установлен" : "Месяц ТО-12 установлен для всего фонда";
      const n = result.skipped.length;
      if (n) {
        const tail = plural(n, [
          "лифт со своей датой не изменен",
          "лифта со своей датой не изменены",
          "лифтов со своей датой не изменены",
        ]);
        message += `. ${n} ${tail}: ${skipSummary(result.skipped)}`;
      }
      await this.reloadRegime().catch(() => undefined);
      return { ok: true, message };
    } catch (error) {
      return { ok: false, message: exceptionText(error, "Не удалось установить дату") };
    }
  }

  /** One PUT per object, in sequence, then the section is loaded again. */
  async pin(objectIds: readonly string[], mechanicId: string): Promise<Outcome> {
    let outcome: Outcome = { ok: true, message: "Механик закреплен" };
    for (const id of objectIds) {
      try {
        await this.deps.api.pin(id, mechanicId);
      } catch (error) {
        outcome = {
          ok: false,
          message:
            error instanceof NetError && error.status === 403
              ? "Закреплять механиков могут те, у кого есть доступ к назначениям"
              : "Не удалось закрепить механика",
        };
        break;
      }
    }
    await this.loadHouses();
    return outcome;
  }

  /** The months the build lays out (for the confirmation). */
  buildMonths(): string[] {
    return monthsToBuild(this.getState().base.data?.settings ?? null, this.today);
  }

  /** Marks the company configured, then lays out each month in turn; ignored while busy. */
  async buildPlan(): Promise<Outcome | null> {
    const state = this.getState();
    if (state.busy) return null;
    this.setState({ busy: "build" });
    let allOk = true;
    try {
      let settings = state.base.data?.settings ?? null;
      if (!settings?.configured) {
        settings = await this.deps.api.saveSettings({ configured: true });
        const data = this.getState().base.data;
        if (data) this.setState({ base: { state: "ready", data: { ...data, settings } } });
      }
      for (const period of monthsToBuild(settings, this.today)) {
        try {
          await this.deps.api.layout(period);
        } catch {
          allOk = false;
        }
      }
      const fresh = await this.deps.api.settings().catch(() => null);
      const data = this.getState().base.data;
      if (fresh && data) this.setState({ base: { state: "ready", data: { ...data, settings: fresh } } });
    } catch {
      allOk = false;
    } finally {
      this.setState({ busy: null });
    }
    return allOk ? { ok: true, message: "План составлен" } : { ok: false, message: "Не удалось составить план месяца" };
  }
}

function exceptionText(error: unknown, fallback: string): string {
  return failureText(error, fallback);
}

export { HOUSE_FORMS_IN };
