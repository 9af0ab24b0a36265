import { describe, expect, it } from "vitest";
import { NetError } from "../../../core/api";
import type { Occurrence } from "../model";
import {
  checkResult,
  forwardedViewAddress,
  inspectionErrorMessage,
  isOverdue,
  openItems,
  photoReference,
  safeReturnTo,
  type InspectionRecord,
} from "./model";

const occurrence = (assetId: string, period = "2025-06"): Occurrence => ({
  assetId,
  objectId: "o1",
  period,
  date: `${period}-04`,
  produces: "inspection",
  planName: "Осмотр",
  planSlug: "inspection",
  liftName: "",
  objectAddress: "",
  registrationNumber: "",
  reason: "",
});
const rec = (id: string, liftId: string, status: InspectionRecord["status"]): InspectionRecord => ({
  id,
  liftId,
  plannedDate: "2025-06-10",
  status,
});

describe("inspection rules", () => {
  it("keeps the result, or says nothing was found", () => {
    expect(checkResult("  Скрип ", true)).toEqual({ ok: true, result: "Скрип" });
    expect(checkResult(" ", false)).toEqual({ ok: true, result: "Замечаний нет" });
    expect(checkResult("Замечаний НЕТ", true)).toEqual({ ok: false, error: "Опишите выявленные неисправности." });
  });

  it("counts a period overdue before the current month only", () => {
    expect(isOverdue("2024-12", "2025-01-15")).toBe(true);
    expect(isOverdue("2025-01", "2025-01-31")).toBe(false);
    expect(isOverdue("2025-02", "2025-01-01")).toBe(false);
  });

  it("offers a due inspection only when its lift has no record of the month, a void one included", () => {
    const items = openItems(
      [rec("p", "l1", "planned"), rec("v", "l2", "void"), rec("d", "l3", "done")],
      [occurrence("l1"), occurrence("l2"), occurrence("l3"), occurrence("l4"), occurrence("l4")],
    );
    expect(items.map((i) => i.key)).toEqual(["l4|2025-06", "p"]);
  });

  it.each([
    ["https://example.org/", "/cabinet/work/inspections/"],
    ["//example.org/cabinet/", "/cabinet/work/inspections/"],
    [null, "/cabinet/work/inspections/"],
    ["/cabinet/journals/inspections/", "/cabinet/journals/inspections/"],
  ])("goes back to %j as %j", (value, expected) => {
    expect(safeReturnTo(value)).toBe(expected);
  });

  it("forwards the journal's view address with returnTo when absent", () => {
    expect(forwardedViewAddress("?id=7")).toBe(
      "/cabinet/work/inspections/view/?id=7&returnTo=%2Fcabinet%2Fjournals%2Finspections%2F",
    );
    expect(forwardedViewAddress("?id=7&returnTo=%2Fcabinet%2Fx")).toBe(
      "/cabinet/work/inspections/view/?id=7&returnTo=%2Fcabinet%2Fx",
    );
  });

  it("takes url, else fileKey, else key of an upload", () => {
    expect(photoReference({ url: "/f/1", fileKey: "k" })).toBe("/f/1");
    expect(photoReference({ fileKey: "k", key: "x" })).toBe("k");
    expect(photoReference({ key: "x" })).toBe("x");
    expect(photoReference({})).toBeNull();
  });

  it.each([
    [
      new NetError(409, "x", undefined, { error: "record already closed" }),
      "Запись уже закрыта — заполненную строку не переписывают",
    ],
    [
      new NetError(400, "x", undefined, { error: "too many records per request (at most 200)" }),
      "Слишком много записей за один раз",
    ],
    [new NetError(409, "x", undefined, { error: "record voided" }), "Запись аннулирована"],
    [new NetError(403, "x", undefined, { error: "forbidden" }), "Нет доступа к этому действию"],
    [
      new NetError(404, "x", undefined, { error: "record not found", message: "Запись осмотра не найдена" }),
      "Запись осмотра не найдена",
    ],
    [new NetError(500, "Ошибка запроса (500)"), "Не удалось изменить запись осмотра. Повторите"],
  ])("maps a failure to its text (%#)", (error, text) => {
    expect(inspectionErrorMessage(error)).toBe(text);
  });
});
