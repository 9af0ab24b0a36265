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
  boardCell,
  entranceLabel,
  liftLabel,
  moveDecision,
  moveFailureText,
  moveRange,
  visitRow,
  worksLabel,
  type Occurrence,
  type Visit,
  type VisitWork,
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

describe("visit rows", () => {
  const work = (assetId: string, planName: string, extra: Partial<VisitWork> = {}): VisitWork => ({
    assetId,
    period: "2025-06",
    produces: planName === "Осмотр" ? "inspection" : "maintenance",
    planName,
    planSlug: planName === "Осмотр" ? "inspection" : planName.toLowerCase(),
    done: false,
    shifted: false,
    ...extra,
  });
  const visit = (works: VisitWork[], extra: Partial<Visit> = {}): Visit => ({
    date: "2025-06-12",
    objectId: "o1",
    mechanicId: "7",
    mechanicName: "Максим",
    works,
    ...extra,
  });
  const lifts = new Map([
    ["l1", { location: "Подъезд 2", displayNumber: "F-1" }],
    ["l2", { location: "подъезд №10" }],
    ["l3", { modelName: "ПП-0411", displayNumber: "F-3" }],
    ["l4", { location: "Подъезд 3" }],
  ]);

  it("groups works by lift, labels them and sums the state", () => {
    const row = visitRow(
      visit([
        work("l1", "ТО-1", { done: true }),
        work("l2", "ТО-1"),
        work("l1", "Осмотр", { done: true }),
        work("l9", "ТО-3"),
      ]),
      new Map([["o1", { title: "", address: "Мира, 1" }]]),
      lifts,
    );
    expect(row.key).toBe("2025-06-12|o1|7");
    expect(row.title).toBe("Мира, 1");
    expect(row.lifts.map((l) => [l.assetId, l.label, l.done])).toEqual([
      ["l1", "Подъезд 2 · №F-1", true],
      ["l2", "подъезд №10", false],
      ["l9", "Лифт", false],
    ]);
    expect([row.doneLifts, row.state, row.shifted, row.withInspection]).toEqual([1, "part", false, true]);
    expect(row.chips).toEqual(["ТО-1 ×2", "ТО-3", "Осмотр"]);
    expect(entranceLabel(row.lifts.map((l) => l.label))).toBe("Подъезды 2 и 10");
  });

  it.each([
    [[work("l1", "ТО-1", { done: true })], "done", "ТО-1"],
    [[work("l1", "ТО-1"), work("l1", "ТО-1 "), work("l1", "Осмотр")], "open", "ТО-1 и осмотр"],
    [[work("l1", "Осмотр")], "open", "Осмотр"],
    [[work("l1", "ТО-6", { shifted: true }), work("l2", "ТО-3")], "open", "ТО-6, ТО-3"],
  ] as const)("state and works label %#", (works, state, label) => {
    const row = visitRow(visit([...works], { objectTitle: "Дом у моря" }));
    expect(row.state).toBe(state);
    expect(row.title).toBe("Дом у моря");
    expect(worksLabel(works)).toBe(label);
  });

  it("falls back to «Дом» and an empty entrance label", () => {
    const row = visitRow(visit([work("l3", "ТО-1")]), new Map(), lifts);
    expect([row.title, row.address, row.lifts[0].label]).toEqual(["Дом", "", "ПП-0411 · №F-3"]);
    expect(entranceLabel(["ПП-0411 · №F-3"])).toBe("");
    expect(entranceLabel(["Подъезд 3", "Подъезд 3 · №2"])).toBe("Подъезд 3");
    expect(entranceLabel(["Подъезд 10", "Подъезд 2", "ПОДЪЕЗД 3"])).toBe("Подъезды 2, 3 и 10");
    expect(liftLabel({ displayNumber: "R-5" })).toBe("Лифт · №R-5");
  });
});

describe("board cells", () => {
  it.each([
    [1, 4, false, "low", "1"],
    [2, 4, false, "low", "2"],
    [3, 4, false, "mid", "3"],
    [4, 4, false, "mid", "4"],
    [5, 4, false, "over", "5 !"],
    [1, 1, false, "low", "1"],
    [2, 1, false, "over", "2 !"],
    [0, 4, false, "empty", "·"],
    [5, 4, true, "flag", "5"],
    [1, 4, true, "flag", "1"],
  ] as const)("%i lifts under norm %i (no engineer: %s)", (n, norm, unassigned, tone, text) => {
    expect(boardCell(n, norm, unassigned)).toEqual({ tone, text });
  });
});

describe("moving a visit on 2025-06-10", () => {
  const range = moveRange("2025-06", "2025-06-10");
  it.each([
    ["2025-06-09", [], "refuse"],
    ["2025-06-10", [], "move"],
    ["2025-07-01", [], "refuse"],
    ["2025-06-14", null, "ask"], // a Saturday, the calendar failing
    ["2025-06-15", [], "ask"],
    ["2025-06-14", [{ date: "2025-06-14", kind: "workday" }], "move"],
    ["2025-06-17", [{ date: "2025-06-17", kind: "holiday" }], "ask"], // a Tuesday
    ["2025-06-30", [], "move"],
  ] as const)("%s", (date, calendar, kind) => {
    expect(moveDecision(date, range, calendar, false).kind).toBe(kind);
  });
  it("refusal texts, and a confirmed day off moves", () => {
    expect(range).toEqual({ min: "2025-06-10", max: "2025-06-30" });
    expect(moveRange("2025-07", "2025-06-10")).toEqual({ min: "2025-07-01", max: "2025-07-31" });
    expect(moveDecision("2025-06-09", range, [], false)).toEqual({
      kind: "refuse",
      text: "Перенос только вперед — не раньше сегодня.",
    });
    expect(moveDecision("2025-07-01", range, [], false)).toEqual({ kind: "refuse", text: "Только внутри месяца" });
    expect(moveDecision("2025-06-14", range, null, true).kind).toBe("move");
  });
  it.each([
    ["shiftedTo must stay inside the month", "Только внутри месяца"],
    ["shiftedTo not before today", "Перенос только вперед — не раньше сегодня."],
    ["forbidden: own visit only", "Только свой выезд"],
    ["not your visit", "Только свой выезд"],
    ["internal", "Не удалось перенести выезд."],
  ])("failure %s", (error, text) => {
    expect(moveFailureText(new NetError(400, "Ошибка запроса (400)", undefined, { error }))).toBe(text);
  });
});
