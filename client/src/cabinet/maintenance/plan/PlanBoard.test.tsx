import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { UiProvider } from "../../../core/ui";
import type { WorkspaceContextValue } from "../../../core/cabinet";
import type { MaintenanceApi } from "../api";
import { installMaintenanceModule } from "../module";
import { PlanBoard } from "./PlanBoard";

function install(perms: string[], api: { visits?: () => Promise<unknown> }) {
  const state = { ready: true, perms, modules: ["maintenance"], objectIds: null, performerRoleSlugs: null, hint: null };
  const full = {
    settings: vi.fn(async () => ({
      liftsPerDay: 3,
      workdays: [1, 2, 3, 4, 5],
      planDay: 25,
      pushEnabled: true,
      configured: true,
      months: [],
    })),
    layoutPreview: vi.fn(async () => ({ liftsPerDay: 2, mechanics: [] })),
    workcal: vi.fn(async () => []),
    visits: vi.fn(async () => ({ visits: [], counts: { unassigned: 0, done: 0, works: 0 } })),
    ...api,
  };
  installMaintenanceModule({
    api: full as unknown as MaintenanceApi,
    capabilities: { get: () => state as never, subscribe: () => () => undefined },
    objects: async () => [],
  });
  return full;
}

const draw = () =>
  render(
    <UiProvider>
      <PlanBoard {...({ url: "/cabinet/work/plan/", navigate: () => undefined } as unknown as WorkspaceContextValue)} />
    </UiProvider>,
  );

describe("the plan board screen", () => {
  afterEach(() => {
    cleanup();
    installMaintenanceModule(null);
  });

  it("shows the lock without the plan right and asks nothing", () => {
    const api = install(["maintenance.view"], {});
    draw();
    expect(screen.getByText("План ТО недоступен")).toBeTruthy();
    expect(screen.getByText("Доступ выдает администратор компании.")).toBeTruthy();
    expect(api.visits).not.toHaveBeenCalled();
  });

  it("offers a retry when the visits fail, and shows the empty state after it", async () => {
    let fail = true;
    const visits = vi.fn(async () => {
      if (fail) throw new Error("offline");
      return { visits: [], counts: { unassigned: 0, done: 0, works: 0 } };
    });
    install(["maintenance.plan"], { visits });
    draw();
    expect(await screen.findByText("Не удалось загрузить план.")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByText("В плане пока нет выездов")).toBeTruthy();
    expect(screen.getByText("Настроить циклы ТО")).toBeTruthy();
  });

  it("allows only this month and the next", async () => {
    const api = install(["maintenance.plan"], {});
    draw();
    await screen.findByText("В плане пока нет выездов");
    const back = screen.getByRole("button", { name: "Прошлый месяц" }) as HTMLButtonElement;
    const next = screen.getByRole("button", { name: "Следующий месяц" }) as HTMLButtonElement;
    expect([back.disabled, next.disabled]).toEqual([true, false]);
    fireEvent.click(next);
    expect(back.disabled).toBe(false);
    expect((screen.getByRole("button", { name: "Следующий месяц" }) as HTMLButtonElement).disabled).toBe(true);
    await screen.findByText("В плане пока нет выездов");
    const periods = (api.visits as ReturnType<typeof vi.fn>).mock.calls.map((c: unknown[]) => c[0]);
    expect(new Set(periods).size).toBe(2);
  });
});
