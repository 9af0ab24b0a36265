import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UiProvider } from "../../../core/ui";
import { liftsApi } from "../../objects";
import type { MaintenanceApi, Occurrence } from "..";
import { installMaintenanceModule } from "../module";
import { inspectionsApi } from "./api";
import { InspectionList } from "./InspectionList";
import type { InspectionRecord } from "./model";

const pad = (n: number) => String(n).padStart(2, "0");
const now = new Date();
const thisMonth = `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;

const record = (id: string, extra: Partial<InspectionRecord>): InspectionRecord => ({
  id,
  shortId: id,
  liftId: `lift-${id}`,
  liftLocation: `Подъезд ${id}`,
  registrationNumber: `R${id}`,
  objectId: "o1",
  objectTitle: "Ленина, 1",
  plannedDate: `${thisMonth}-05`,
  period: thisMonth,
  status: "done",
  ...extra,
});
const due = (assetId: string, period: string): Occurrence => ({
  assetId,
  objectId: "o1",
  period,
  date: `${period}-03`,
  produces: "inspection",
  planName: "Осмотр",
  planSlug: "inspection",
  liftName: `Лифт ${assetId}`,
  objectAddress: "Ленина, 1",
  registrationNumber: `N${assetId}`,
  reason: "",
});

function renderList(url: string, navigate = vi.fn()) {
  render(
    <UiProvider>
      <InspectionList url={url} active navigate={navigate} journal={url.startsWith("/cabinet/journals/")} />
    </UiProvider>,
  );
  return navigate;
}

describe("the inspection list", () => {
  beforeEach(() => {
    const state = { ready: true, perms: ["inspection.view", "inspection.update"], modules: [], hint: null };
    installMaintenanceModule({
      api: {} as MaintenanceApi,
      capabilities: { get: () => state as never, subscribe: () => () => undefined },
      objects: async () => [],
    });
    vi.spyOn(liftsApi, "list").mockResolvedValue([]);
    vi.spyOn(inspectionsApi, "list").mockResolvedValue([
      record("1", { result: "Скрип дверей", hasDefects: true }),
      record("2", { status: "void", voidReason: "Дубль записи" }),
      record("3", { transcribedAt: "2025-01-01T00:00:00Z", result: "Замечаний нет" }),
    ]);
    vi.spyOn(inspectionsApi, "due").mockImplementation(async (period) =>
      period === thisMonth ? [due("lift-1", thisMonth), due("lift-9", thisMonth)] : [],
    );
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    installMaintenanceModule(null);
  });

  it("shows the closed rows under Выполнено with their status, and transcribed ones on their tab", async () => {
    renderList("/cabinet/work/inspections/?mode=done");
    const row = await screen.findByRole("listitem", { name: "Осмотр 1" });
    within(row).getByText("Есть замечания");
    within(screen.getByRole("listitem", { name: "Осмотр 2" })).getByText("Аннулирован");
    within(screen.getByRole("listitem", { name: "Осмотр 2" })).getByText("Дубль записи");
    // The work variant asks by plan month.
    expect(vi.mocked(inspectionsApi.list).mock.calls[0][0]).toMatchObject({ byPeriod: true });
    // No void button without the right; the remedy needs one's own inspection.
    expect(screen.queryByRole("button", { name: "Аннулировать" })).toBeNull();
    expect(screen.getByRole("tab", { name: "Перенесенные 1" })).toBeTruthy();
  });

  it("offers a due inspection only for lifts without a record of the month", async () => {
    renderList("/cabinet/work/inspections/?mode=planned");
    await screen.findByRole("listitem", { name: /Осмотр: Ленина, 1, Лифт №Nlift-9/ });
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
  });

  it("in the journal variant has no planning tabs, asks by date and counts inspections without a record", async () => {
    const navigate = renderList("/cabinet/journals/inspections/");
    await screen.findByRole("listitem", { name: "Осмотр 1" });
    expect(screen.queryByRole("tab", { name: "Просрочено" })).toBeNull();
    expect(screen.queryByRole("tab", { name: "Запланировано" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Внеплановый осмотр" })).toBeNull();
    expect(vi.mocked(inspectionsApi.list).mock.calls[0][0]).toMatchObject({ byPeriod: false });
    await screen.findByText(/Осмотры без записи: 1\./);
    fireEvent.click(screen.getByRole("link", { name: "Проверить осмотры" }));
    expect(navigate).toHaveBeenCalledWith("/cabinet/work/inspections/");
  });

  it("says the list failed to load", async () => {
    vi.mocked(inspectionsApi.list).mockRejectedValue(new Error("down"));
    renderList("/cabinet/work/inspections/");
    await screen.findByText("Не удалось загрузить журнал");
    await waitFor(() => expect(screen.getByRole("button", { name: "Повторить" })).toBeTruthy());
  });
});
