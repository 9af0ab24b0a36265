import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { UiProvider } from "../../../core/ui";
import type { ServiceObject } from "../../objects/model";
import type { MaintenanceApi } from "../api";
import { installMaintenanceModule } from "../module";
import type { PlanSettings, RegimeAsset } from "../model";
import { SetupScreen, stepFrom } from "./SetupScreen";

const settings: PlanSettings = {
  liftsPerDay: 2,
  workdays: [3],
  planDay: 25,
  pushEnabled: true,
  configured: false,
  months: [],
};
const lift = (assetId: string, objectId: string, anchorDate: string) =>
  ({ assetId, objectId, anchorDate }) as RegimeAsset;

function install(perms: string[] | null) {
  const api = {
    settings: vi.fn(async () => settings),
    regime: vi.fn(async () => ({
      assets: [lift("a", "o1", "2025-01-01"), lift("b", "o1", "2024-07-01"), lift("c", "o2", "")],
      counts: { assets: 3, anchored: 2 },
    })),
    orgProfile: vi.fn(async () => ({
      legalName: "",
      signatories: { operation: { fullName: "Соколов" }, maintenance: { fullName: " " } },
    })),
    workcal: vi.fn(async () => []),
    engineers: vi.fn(async () => []),
    assignment: vi.fn(async () => []),
    saveSettings: vi.fn(async (c: Partial<PlanSettings>) => ({ ...settings, ...c })),
  };
  const state = perms
    ? { ready: true, perms, modules: ["maintenance"], objectIds: null, performerRoleSlugs: null, hint: null }
    : { ready: false, perms: [], modules: [], objectIds: null, performerRoleSlugs: null, hint: null };
  const objects = [
    { id: "o1", title: "Мира, 1", address: null },
    { id: "o2", title: "", address: "ул. Мира, 2" },
  ] as ServiceObject[];
  installMaintenanceModule({
    api: api as unknown as MaintenanceApi,
    capabilities: { get: () => state as never, subscribe: () => () => undefined },
    objects: async () => objects,
  });
  return api;
}

function draw(url: string) {
  render(
    <UiProvider>
      <SetupScreen url={url} active navigate={() => undefined} />
    </UiProvider>,
  );
}

describe("the setup screen", () => {
  afterEach(() => {
    cleanup();
    installMaintenanceModule(null);
  });

  it("takes the step from the query or the fragment", () => {
    expect(stepFrom("/cabinet/work/setup/?step=houses")).toBe("houses");
    expect(stepFrom("/cabinet/journals/setup/#cycles")).toBe("cycles");
    expect(stepFrom("/cabinet/work/setup/?step=nope")).toBe("people");
  });

  it("refuses users without the planning right, and draws while the rights are unknown", async () => {
    install(["maintenance.view"]);
    draw("/cabinet/work/setup/");
    expect(screen.getByText("Нет прав на настройку плана. Доступ выдает администратор компании.")).toBeTruthy();
    cleanup();
    install(null);
    draw("/cabinet/work/setup/");
    expect(await screen.findByText("Подготовка журналов")).toBeTruthy();
  });

  it("counts the steps, shows mixed months and keeps the last working day", async () => {
    const api = install(["maintenance.plan"]);
    draw("/cabinet/work/setup/?step=cycles");
    expect(await screen.findByText("Заполнено 1 из 4 разделов")).toBeTruthy();
    expect(screen.getByText("1 лифт без цикла")).toBeTruthy();
    expect(screen.getByText("Не заполнено")).toBeTruthy();
    expect(screen.getByText("2 в день · Ср")).toBeTruthy();
    // o2 has the only lift without a cycle, so it comes first; o1 mixes two months.
    const rows = document.querySelectorAll(".mt-list .mt-row");
    expect(rows[0].textContent).toContain("ул. Мира, 2");
    expect(rows[0].textContent).toContain("1 лифт · 1 без цикла");
    expect(rows[1].textContent).toContain("Разные");

    cleanup();
    draw("/cabinet/work/setup/?step=norm");
    const wednesday = await screen.findByRole("checkbox", { name: "Ср" });
    fireEvent.click(wednesday);
    fireEvent.click(screen.getByRole("checkbox", { name: "Пт" }));
    await waitFor(() => expect(api.saveSettings).toHaveBeenCalledTimes(1));
    expect(api.saveSettings).toHaveBeenCalledWith({ workdays: [3, 5] });
    expect(await screen.findByText("Настройка сохранена")).toBeTruthy();
  });
});
