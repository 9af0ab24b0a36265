import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { UiProvider } from "../../core/ui";
import type { MaintenanceApi } from "./api";
import { LiftServiceBlock } from "./LiftServiceBlock";
import { installMaintenanceModule } from "./module";
import type { RegimeAsset, RegimeRule } from "./model";

const asset = (anchorDate: string): RegimeAsset => ({
  assetId: "l1",
  objectId: "o1",
  anchorDate,
  source: "house",
  dayRule: { avoidWeekend: false },
  nextDate: "2025-06-11",
  nextPlanName: "ТО-6",
  name: "Подъезд 1",
  location: "Подъезд 1",
  modelName: "",
  capacity: 400,
  registrationNumber: "",
  journalStartedOn: null,
});

function install(perms: string[], applied: { assets: number }) {
  let anchor = "2025-01-01";
  const api = {
    regime: vi.fn(async () => ({ assets: [asset(anchor)], counts: { assets: 1, anchored: 1 } })),
    assignment: vi.fn(async () => [{ objectId: "o1", mechanic: { id: "7", name: "Петров" }, candidates: [] }]),
    applyRegime: vi.fn(async (rule: RegimeRule) => {
      if (applied.assets) anchor = rule.anchor.date;
      return { assets: applied.assets, skipped: [] };
    }),
  };
  const state = { ready: true, perms, modules: ["maintenance"], objectIds: null, performerRoleSlugs: null, hint: null };
  installMaintenanceModule({
    api: api as unknown as MaintenanceApi,
    capabilities: { get: () => state as never, subscribe: () => () => undefined },
    objects: async () => [],
  });
  return api;
}

describe("the lift card's service block", () => {
  afterEach(() => {
    cleanup();
    installMaintenanceModule(null);
  });

  it("shows the annual month, the rule and the engineer, and reports the next service", async () => {
    install(["maintenance.view"], { assets: 1 });
    const onNext = vi.fn();
    render(
      <UiProvider>
        <LiftServiceBlock liftId="l1" objectId="o1" onNextService={onNext} />
      </UiProvider>,
    );
    expect(await screen.findByText("Декабрь")).toBeTruthy();
    expect(screen.getByText("по дому")).toBeTruthy();
    expect(await screen.findByText("Петров")).toBeTruthy();
    expect(onNext).toHaveBeenCalledWith({ date: "2025-06-11", planName: "ТО-6" });
    expect(screen.queryByRole("combobox", { name: "Месяц ТО-12" })).toBeNull();
  });

  it("lets a planner change the month of this lift alone, keeping its day rule", async () => {
    const api = install(["maintenance.view", "maintenance.plan"], { assets: 0 });
    render(
      <UiProvider>
        <LiftServiceBlock liftId="l1" objectId="o1" />
      </UiProvider>,
    );
    const choice = await screen.findByRole("combobox", { name: "Месяц ТО-12" });
    await screen.findByText("Декабрь");
    fireEvent.mouseDown(choice);
    fireEvent.click(await screen.findByTitle("Март"));
    await waitFor(() => expect(api.applyRegime).toHaveBeenCalledTimes(1));
    const rule = api.applyRegime.mock.calls[0][0];
    expect(rule).toMatchObject({ scope: { assetIds: ["l1"] }, source: "lift", dayRule: { avoidWeekend: false } });
    expect(rule.anchor.date.slice(5)).toBe("04-01");
    expect("effectiveFrom" in rule || "months" in rule).toBe(false);
    expect(await screen.findByText("Месяц не изменен")).toBeTruthy();
    await waitFor(() => expect(api.regime).toHaveBeenCalledTimes(2));
  });
});
