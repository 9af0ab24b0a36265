import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceContextValue } from "../../../core/cabinet";
import { resetDevice, session, signIn } from "../../../core/testing/accounts";
import { UiProvider } from "../../../core/ui";
import type { MaintenanceApi } from "../api";
import { installMaintenanceModule } from "../module";
import type { MaintenanceRecord, Visit } from "../model";
import type { WorkApi } from "./api";
import { WorkScreen, installWorkApi } from "./WorkScreen";

// July 3, 2025, noon in Moscow.
const NOW = new Date("2025-07-03T09:00:00Z");

const visit = (date: string, objectId: string, title: string, done = false): Visit => ({
  date,
  objectId,
  mechanicId: "7",
  mechanicName: "Петров",
  objectTitle: title,
  works: [
    {
      assetId: `${objectId}-l1`,
      period: date.slice(0, 7),
      produces: "maintenance",
      planName: "ТО-1",
      planSlug: "to-1",
      done,
      shifted: false,
      liftLocation: "Подъезд 1",
      liftNumber: "F-1",
    },
  ],
});

const visitsByPeriod: Record<string, Visit[]> = {
  "2025-06": [visit("2025-06-20", "o1", "Мира, 1"), visit("2025-06-11", "o2", "Ленина, 2", true)],
  "2025-07": [visit("2025-07-04", "o3", "Садовая, 3"), visit("2025-07-01", "o4", "Кирова, 4", true)],
  "2025-04": [visit("2025-04-15", "o5", "Фрунзе, 5", true)],
};

function install(perms: string[], workApi: Partial<WorkApi> = {}, records: MaintenanceRecord[] = []) {
  const state = { ready: true, perms, modules: ["maintenance"], objectIds: null, performerRoleSlugs: null, hint: null };
  const api = {
    visits: vi.fn(async (period: string, _options?: { mechanicId?: string }) => ({
      visits: visitsByPeriod[period] ?? [],
    })),
    monthRecords: vi.fn(async () => records),
    shift: vi.fn(),
    workcal: vi.fn(async () => []),
  };
  installMaintenanceModule({
    api: api as unknown as MaintenanceApi,
    capabilities: { get: () => state as never, subscribe: () => () => undefined },
    objects: async () => [],
  });
  const work = {
    completeVisit: vi.fn(),
    uploadPhoto: vi.fn(),
    monthInspections: vi.fn(async () => []),
    ...workApi,
  };
  installWorkApi(work as unknown as WorkApi);
  return { api, work };
}

function draw(url: string) {
  const navigate = vi.fn();
  const utils = render(
    <UiProvider>
      <WorkScreen {...({ url, navigate, active: true } as unknown as WorkspaceContextValue)} />
    </UiProvider>,
  );
  return { navigate, ...utils };
}

describe("the visits screen", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: NOW, toFake: ["Date"] });
    signIn([session("7", "c1")]);
  });
  afterEach(() => {
    cleanup();
    installMaintenanceModule(null);
    installWorkApi(null);
    resetDevice();
    vi.useRealTimers();
  });

  it("asks an engineer's own visits of this month and the last, with last month's undone ones first", async () => {
    const { api } = install(["maintenance.view", "maintenance.update", "inspection.view"]);
    draw("/cabinet/work/?month=2025-13&view=x");
    const list = screen.getByRole("region", { name: "Список выездов" });
    expect(await within(list).findByRole("link", { name: "Выезд: Мира, 1, пт, 20 июн" })).toBeTruthy();
    expect(api.visits.mock.calls.map((c) => [c[0], c[1]]).sort()).toEqual([
      ["2025-06", { mechanicId: "7" }],
      ["2025-07", { mechanicId: "7" }],
    ]);
    const tabs = within(list).getByRole("tablist", { name: "Статусы выездов" });
    expect(within(tabs).getByRole("tab", { selected: true }).textContent).toBe("Просрочено 1");
    expect(
      within(tabs)
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["Просрочено 1", "Запланировано 1", "Выполнено 1"]);
    expect(within(list).getByText(/13 дней просрочки/).textContent).toBe("0 из 1 · 13 дней просрочки");
    // Only planners get the engineer filter.
    expect(screen.queryByRole("combobox", { name: "Механик" })).toBeNull();
  });

  it("loads a selected visit's own period, and shows its records while the inspections fail", async () => {
    const record: MaintenanceRecord = {
      id: "r1",
      liftId: "o5-l1",
      liftName: "Лифт",
      workType: "Maintenance-1",
      date: "2025-04-15",
      period: "2025-04",
      status: "completed",
      performerId: "7",
      performerName: "Петров",
      description: null,
      report: "Смазка",
      reportMediaUrls: ["f-1.jpg", "f-2.mp4"],
      signedAt: "2025-04-15T10:00:00Z",
      createdAt: "2025-04-15T10:00:00Z",
    };
    const monthInspections = vi.fn(async () => {
      throw new Error("offline");
    });
    const { api } = install(["maintenance.plan", "maintenance.update.any", "inspection.view"], { monthInspections }, [
      record,
    ]);
    const drawn = draw("/cabinet/work/?view=done&visit=2025-04-15|o5|7");
    expect(screen.getByText("Загрузка выезда…")).toBeTruthy();
    expect(await screen.findByText("ТО-1 · Подъезд 1 · №F-1")).toBeTruthy();
    const detail = screen.getByRole("complementary", { name: "Детали выезда" });
    expect(within(detail).getByText("Записи не загружены")).toBeTruthy();
    expect(within(detail).getByText("Смазка")).toBeTruthy();
    expect(within(detail).getByRole("button", { name: "Фото работ" })).toBeTruthy();
    expect(within(detail).getByRole("button", { name: "Видео работ" })).toBeTruthy();
    expect(api.visits.mock.calls.map((c) => c[0]).sort()).toEqual(["2025-04", "2025-06", "2025-07"]);
    expect(api.visits.mock.calls[0][1]).toEqual({ mechanicId: undefined });
    expect(monthInspections).toHaveBeenCalledWith("o5", "2025-04-01", "2025-04-30");
    // A done visit offers neither closing nor moving; the record opens with the way back.
    expect(within(detail).queryByRole("button", { name: "Выполнено" })).toBeNull();
    fireEvent.click(within(detail).getByRole("link", { name: "Открыть запись" }));
    expect(drawn.navigate).toHaveBeenCalledWith(
      `/cabinet/work/maintenance/view/?id=r1&returnTo=${encodeURIComponent("/cabinet/work/?view=done&visit=2025-04-15%7Co5%7C7&period=2025-04")}`,
    );
  });

  it("shows a tab's empty state, and a search without hits resets", async () => {
    install(["maintenance.plan"]);
    const { navigate } = draw("/cabinet/work/?view=planned&q=нет такого&mine=1");
    expect(await screen.findByText("Выезды не найдены")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Сбросить" }));
    expect(navigate).toHaveBeenCalledWith("/cabinet/work/?view=planned", false);
    cleanup();
    install(["maintenance.plan"]);
    draw("/cabinet/work/?month=2025-05&view=planned");
    expect(await screen.findByText("Запланированных выездов нет")).toBeTruthy();
    expect(screen.getAllByText("Май 2025").length).toBeGreaterThan(0);
  });
});
