import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeApi, type FakeApi } from "../../../core/testing/fake_http";
import { exportFailureText } from "./exportModel";
import { journalExports, maintenanceExportBody, previewDocument, previewRequest } from "./exports";

describe("journal exports", () => {
  let api: FakeApi;
  beforeEach(() => {
    api = installFakeApi();
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [
      { status: 404, body: { error: "no records, planned only" } },
      "Выполненных записей за период нет. Плановые попадут в журнал после выполнения",
    ],
    [{ status: 404, body: { error: "no records" } }, "За выбранный период записей нет"],
    [{ status: 500, body: {} }, "Не удалось выгрузить журнал"],
    [{ status: 403, body: { message: "Нет права выгружать журнал" } }, "Нет права выгружать журнал"],
  ])("a maintenance answer %j shows %s", async (answer, text) => {
    api.on("POST /maintenance/export", answer);
    const failure = await journalExports.maintenance({ from: "2025-01-01", to: "2025-01-31" }).catch((e) => e);
    expect(exportFailureText(failure)).toBe(text);
  });

  it.each([
    [
      { liftId: "l1", objectId: "o1", journalNumber: " 7 ", from: "2025-01-01", to: "" },
      { format: "pdf", journalNumber: "7", liftIds: ["l1"], from: "2025-01-01" },
    ],
    [
      { objectId: "o1", journalNumber: "  " },
      { format: "pdf", objectId: "o1" },
    ],
  ])("the maintenance body of %j is %j", (params, body) => {
    expect(maintenanceExportBody(params)).toEqual(body);
  });

  it("asks for a month's preview and tells empty months from failures", async () => {
    expect(previewRequest("keysJournal", "2024-02", "o1")).toEqual({
      path: "/keys/export?preview=1",
      body: { objectId: "o1", from: "2024-02-01", to: "2024-02-29" },
    });
    expect(previewRequest("ukReport", "2024-02", "o1").path).toBe("/reports/export");
    api.on(
      "POST /maintenance/export",
      { status: 404, body: { error: "no records, planned only" } },
      { status: 502, body: {} },
    );
    await expect(previewDocument("maintenanceJournal", "2024-02", "o1", "l1")).rejects.toThrow(
      "no records, planned only",
    );
    await expect(previewDocument("maintenanceJournal", "2024-02", "o1")).rejects.toThrow("Не удалось открыть документ");
    const [first] = api.calls("POST /maintenance/export");
    expect(first.query.get("preview")).toBe("1");
    expect(first.body).toEqual({
      format: "pdf",
      liftIds: ["l1"],
      objectId: "o1",
      from: "2024-02-01",
      to: "2024-02-29",
    });
  });
});
