import { describe, expect, it } from "vitest";
import { ApiError, NetError } from "../../core/api";
import { localDate } from "../../core/format";
import {
  MAINTENANCE_ERRORS,
  anchorToAnnualMonth,
  annualMonthToAnchor,
  cycleKind,
  dayLabel,
  liftCount,
  maintenanceErrorMessage,
  matchesOccurrence,
  monthTitle,
  monthsToBuild,
  parsePlannedId,
  plannedRow,
  skipSummary,
  workTypeColor,
  workTypeLabel,
  workdaysSummary,
  workingDays,
  type Occurrence,
} from "./model";

// June 10, 2025 at noon in Moscow, as the company's "today".
const TODAY = localDate(new Date("2025-06-10T09:00:00Z"), "Europe/Moscow");

describe("annual month and anchor", () => {
  it.each([
    [12, "2025-01-01"],
    [1, "2024-02-01"],
    [6, "2024-07-01"],
    [11, "2024-12-01"],
  ])("month %i gives the anchor %s", (month, anchor) => {
    expect(TODAY).toBe("2025-06-10");
    expect(annualMonthToAnchor(month, TODAY)).toBe(anchor);
    expect(anchorToAnnualMonth(anchor)).toBe(month);
  });
  it("an anchor in January gives December", () => expect(anchorToAnnualMonth("2026-01-01")).toBe(12));
  it.each([0, 13, 2.5])("refuses %s", (m) =>
    expect(() => annualMonthToAnchor(m, TODAY)).toThrow("Invalid annual month"),
  );
  it("follows the cycle from the anchor", () => {
    const kinds = ["2025-01", "2025-03", "2025-06", "2025-09", "2025-12", "2024-12"].map((p) =>
      cycleKind("2025-01-01", p),
    );
    expect(kinds).toEqual(["ТО-1", "ТО-3", "ТО-6", "ТО-3", "ТО-12", "ТО-12"]);
  });
});

describe("planned rows", () => {
  it.each([
    ["plan_lift_7_2025-06", { assetId: "lift_7", period: "2025-06" }],
    ["plan_abc_2025-12", { assetId: "abc", period: "2025-12" }],
    ["plan_lift7", null],
    ["lift_7_2025-06", null],
  ])("%s parses as %j", (id, parsed) => expect(parsePlannedId(id)).toEqual(parsed));

  const occurrence: Occurrence = {
    assetId: "lift_7",
    objectId: "o1",
    period: "2025-06",
    date: "2025-06-11",
    produces: "maintenance",
    planName: "ТО-1",
    planSlug: "to-1",
    liftName: "Подъезд 1",
    objectAddress: "",
    registrationNumber: "",
    reason: "",
  };
  it("builds a planned record whose work type matches its occurrence", () => {
    const row = plannedRow(occurrence);
    expect(row).toMatchObject({
      id: "plan_lift_7_2025-06",
      liftId: "lift_7",
      workType: "Maintenance-1",
      status: "planned",
      description: null,
      createdAt: "2025-06-11T00:00:00Z",
    });
    expect(parsePlannedId(row.id)).toEqual({ assetId: "lift_7", period: "2025-06" });
    expect(matchesOccurrence(row, occurrence)).toBe(true);
    expect(matchesOccurrence({ workType: "ТО-1" }, occurrence)).toBe(false);
    expect(plannedRow({ ...occurrence, planSlug: "to-12", planName: "ТО-12" }).workType).toBe("Maintenance-12");
  });
});

describe("labels", () => {
  it("writes months, days, counts and work types", () => {
    expect(monthTitle("2025-06")).toBe("Июнь 2025");
    expect(dayLabel("2025-06-10")).toBe("вт, 10 июн");
    expect(dayLabel("2025-05-04")).toBe("вс, 4 мая");
    expect([1, 3, 5, 11, 21].map(liftCount)).toEqual(["1 лифт", "3 лифта", "5 лифтов", "11 лифтов", "21 лифт"]);
    expect(["Maintenance-1", "Maintenance-12", "to", "Scheduled repair", "Свое", ""].map(workTypeLabel)).toEqual([
      "ТО-1",
      "ТО-12",
      "ТО",
      "Плановый ремонт",
      "Свое",
      "—",
    ]);
    expect(workTypeColor("Maintenance-12")).toBe("#9333ea");
    expect(workdaysSummary([1, 2, 3, 4, 5])).toBe("Пн–Пт");
    expect(workdaysSummary([1, 3])).toBe("Пн, Ср");
    expect(workdaysSummary([6, 7])).toBe("Сб, Вс");
    expect(workdaysSummary([])).toBe("дни не выбраны");
    expect(
      skipSummary([
        { reason: "alreadyAnchored" },
        { reason: "ownRule" },
        { reason: "alreadyAnchored" },
        { reason: "x" },
      ]),
    ).toBe("2 — дата уже стоит; 1 — у лифта своя дата; 1 — не изменен");
  });
  it("counts working days without the calendar's days off", () => {
    const days = workingDays(
      "2025-06",
      [1, 2, 3, 4, 5],
      [
        { date: "2025-06-12", kind: "holiday" },
        { date: "2025-06-11", kind: "short" },
      ],
    );
    expect(days).toHaveLength(20);
    expect(days).not.toContain("2025-06-12");
  });
  it("builds this month unless laid out, and always the next", () => {
    const settings = { liftsPerDay: 2, workdays: [1], planDay: 25, pushEnabled: true, configured: true, months: [] };
    expect(monthsToBuild(settings, TODAY)).toEqual(["2025-06", "2025-07"]);
    const laid = { ...settings, months: [{ period: "2025-06", laidOutAt: "2025-06-01T00:00:00Z" }] };
    expect(monthsToBuild(laid, TODAY)).toEqual(["2025-07"]);
  });
});

describe("maintenance error messages", () => {
  it.each(MAINTENANCE_ERRORS.map(([pattern, message]) => [pattern, message]))("%s", (pattern, message) => {
    const error = new ApiError(409, "Ошибка запроса (409)", pattern, { error: `Record ${pattern.toUpperCase()} here` });
    expect(maintenanceErrorMessage(error, "Не удалось")).toBe(message);
  });
  it.each([
    [new ApiError(409, "x", undefined, { error: "update failed" }), "Не удалось сохранить"],
    [new ApiError(400, "x", undefined, { error: "invalid workdays" }), "Проверьте введенные данные"],
    [new ApiError(403, "x", undefined, { error: "forbidden" }), "Нет доступа к этому разделу"],
    [new ApiError(500, "x", undefined, { error: "internal" }), "Сервер не смог обработать запрос"],
    [new ApiError(418, "x", undefined, { message: "Дом закрыт на ремонт" }), "Дом закрыт на ремонт"],
    [new ApiError(403, "Ошибка запроса (403)"), "Нет доступа к этому разделу"],
    [new ApiError(422, "Ошибка запроса (422)"), "Проверьте введенные данные"],
    [new ApiError(503, "Ошибка запроса (503)"), "Сервер не смог обработать запрос"],
    [new NetError(0, "network down"), "Не удалось сохранить"],
    [new ApiError(404, "Ошибка запроса (404)"), "Не удалось сохранить"],
  ])("%#: %s", (error, message) => expect(maintenanceErrorMessage(error, "Не удалось сохранить")).toBe(message));
});
