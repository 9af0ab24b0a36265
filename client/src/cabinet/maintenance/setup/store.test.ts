import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../../core/api";
import type { ServiceObject } from "../../objects/model";
import type { MaintenanceApi } from "../api";
import type { PlanSettings, RegimeAnswer } from "../model";
import { SetupStore, cycleGroups } from "./store";

const settings: PlanSettings = {
  liftsPerDay: 2,
  workdays: [1, 2, 3, 4, 5],
  planDay: 25,
  pushEnabled: true,
  configured: false,
  months: [],
};

function objects(n: number): ServiceObject[] {
  return Array.from({ length: n }, (_, i) => ({ id: `o${i}`, title: `Дом ${i}`, address: null }) as ServiceObject);
}

function fakeApi(overrides: Partial<MaintenanceApi> = {}): MaintenanceApi {
  const api = {
    settings: vi.fn(async () => settings),
    regime: vi.fn(async (): Promise<RegimeAnswer> => ({ assets: [], counts: { assets: 0, anchored: 0 } })),
    orgProfile: vi.fn(async () => ({ legalName: "", signatories: {} })),
    workcal: vi.fn(async () => []),
    engineers: vi.fn(async () => [{ id: "7", name: "Петров" }]),
    assignment: vi.fn(async (ids: readonly string[]) =>
      ids.map((objectId) => ({ objectId, mechanic: null, candidates: [], liftIds: ["l"] })),
    ),
    pin: vi.fn(async () => undefined),
    saveSettings: vi.fn(async (change: Partial<PlanSettings>) => ({ ...settings, ...change })),
    layout: vi.fn(async () => undefined),
    ...overrides,
  };
  return api as unknown as MaintenanceApi;
}

function store(api: MaintenanceApi, count = 3) {
  return new SetupStore({ api, objects: async () => objects(count), today: () => "2025-06-10" });
}

describe("setup store", () => {
  it("reads assignment rows in batches of 80, one request after another", async () => {
    let inFlight = 0;
    let most = 0;
    const api = fakeApi({
      assignment: vi.fn(async (ids: readonly string[]) => {
        inFlight++;
        most = Math.max(most, inFlight);
        await Promise.resolve();
        inFlight--;
        return ids.map((objectId) => ({ objectId, mechanic: null, candidates: [], liftIds: ["l"] }));
      }),
    });
    const s = store(api, 170);
    await s.loadHouses();
    const sizes = vi.mocked(api.assignment).mock.calls.map(([ids]) => ids.length);
    expect(sizes).toEqual([80, 80, 10]);
    expect(most).toBe(1);
    expect(s.getState().houses.data?.rows).toHaveLength(170);
  });

  it("pins object by object, then reloads the section", async () => {
    const order: string[] = [];
    const api = fakeApi({
      pin: vi.fn(async (id: string) => void order.push(`pin ${id}`)),
      assignment: vi.fn(async (ids: readonly string[]) => {
        order.push("reload");
        return ids.map((objectId) => ({ objectId, mechanic: null, candidates: [], liftIds: ["l"] }));
      }),
    });
    const s = store(api);
    expect(await s.pin(["o0", "o1"], "7")).toEqual({ ok: true, message: "Механик закреплен" });
    expect(order).toEqual(["pin o0", "pin o1", "reload"]);
    vi.mocked(api.pin).mockRejectedValueOnce(new ApiError(403, "Ошибка запроса (403)"));
    expect((await s.pin(["o0"], "7")).message).toBe("Закреплять механиков могут те, у кого есть доступ к назначениям");
  });

  it("builds the plan: configured first, every month even after a failure", async () => {
    const api = fakeApi({
      layout: vi.fn(async (period: string) => {
        if (period === "2025-06") throw new ApiError(500, "Ошибка запроса (500)");
      }),
    });
    const s = store(api);
    await s.load();
    expect(await s.buildPlan()).toEqual({ ok: false, message: "Не удалось составить план месяца" });
    expect(api.saveSettings).toHaveBeenCalledWith({ configured: true });
    expect(vi.mocked(api.layout).mock.calls.map(([p]) => p)).toEqual(["2025-06", "2025-07"]);
    vi.mocked(api.layout).mockResolvedValue(undefined);
    expect(await s.buildPlan()).toEqual({ ok: true, message: "План составлен" });
  });

  it("ignores a change while a save or a build runs, and restores the settings on failure", async () => {
    let release: () => void = () => undefined;
    const api = fakeApi({
      layout: vi.fn(() => new Promise<void>((resolve) => (release = resolve))),
      saveSettings: vi.fn(async (change: Partial<PlanSettings>) => {
        if (change.workdays)
          throw new ApiError(400, "Выберите хотя бы один рабочий день", undefined, { error: "invalid workdays" });
        return { ...settings, ...change, configured: true };
      }),
    });
    const s = store(api);
    await s.load();
    const building = s.buildPlan();
    await vi.waitFor(() => expect(api.layout).toHaveBeenCalled());
    expect(await s.saveSetting({ liftsPerDay: 5 })).toBeNull();
    expect(await s.buildPlan()).toBeNull();
    release();
    release = () => undefined;
    await vi.waitFor(() => expect(api.layout).toHaveBeenCalledTimes(2));
    release();
    await building;
    const failed = await s.saveSetting({ workdays: [] });
    expect(failed).toEqual({ ok: false, message: "Проверьте введенные данные" });
    expect(s.getState().base.data?.settings.workdays).toEqual([1, 2, 3, 4, 5]);
  });

  it("groups the regime by house: mixed months and houses without a cycle first", () => {
    const asset = (assetId: string, objectId: string, anchorDate: string) =>
      ({ assetId, objectId, anchorDate }) as RegimeAnswer["assets"][number];
    const regime: RegimeAnswer = {
      assets: [
        asset("a", "o0", "2025-01-01"),
        asset("b", "o0", "2025-01-01"),
        asset("c", "o1", "2025-01-01"),
        asset("d", "o1", "2024-07-01"),
        asset("e", "o2", "2025-01-01"),
        asset("f", "o2", ""),
      ],
      counts: { assets: 6, anchored: 5 },
    };
    const groups = cycleGroups(regime, objects(3));
    expect(groups.map((g) => [g.objectId, g.month, g.mixed, g.pending])).toEqual([
      ["o2", null, true, 1],
      ["o0", 12, false, 0],
      ["o1", null, true, 0],
    ]);
  });
});
