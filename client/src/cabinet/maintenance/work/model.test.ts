import { describe, expect, it } from "vitest";
import { localDate } from "../../../core/format";
import { visitRow, type MaintenanceRecord, type Visit, type VisitWork } from "../model";
import {
  cleanLiftLabel,
  dueText,
  isVideo,
  monthChoices,
  parseWorkQuery,
  tabCounts,
  tabRows,
  visitDescription,
  visitInspectionRows,
  visitMaintenanceRows,
  visitState,
  visitStatus,
  workAddress,
  workRows,
  type InspectionLike,
} from "./model";

// July 3, 2025 in Moscow.
const TODAY = localDate(new Date("2025-07-03T09:00:00Z"), "Europe/Moscow");

const work = (assetId: string, period: string, done = false, extra: Partial<VisitWork> = {}): VisitWork => ({
  assetId,
  period,
  produces: "maintenance",
  planName: "ТО-1",
  planSlug: "to-1",
  done,
  shifted: false,
  ...extra,
});
const visit = (date: string, works: VisitWork[], extra: Partial<Visit> = {}): Visit => ({
  date,
  objectId: "o1",
  mechanicId: "7",
  mechanicName: "Петров",
  objectTitle: "Мира, 1",
  objectAddress: "г. Томск, Мира, 1",
  works,
  ...extra,
});
const row = (date: string, works: VisitWork[], extra: Partial<Visit> = {}) => visitRow(visit(date, works, extra));

describe("a visit's state, status and due text", () => {
  it.each([
    [
      "June visit of the 20th, not done",
      row("2025-06-20", [work("l1", "2025-06")]),
      "overdue",
      "Просрочено",
      "13 дней просрочки",
    ],
    ["June visit, done", row("2025-06-20", [work("l1", "2025-06", true)]), "done", "Выполнено", "13 дней просрочки"],
    ["today", row("2025-07-03", [work("l1", "2025-07")]), "planned", "Сегодня", "Сегодня"],
    ["tomorrow", row("2025-07-04", [work("l1", "2025-07")]), "planned", "Запланировано", "Завтра"],
    ["in two days", row("2025-07-05", [work("l1", "2025-07")]), "planned", "Запланировано", "Через 2 дня"],
    ["in 21 days", row("2025-07-24", [work("l1", "2025-07")]), "planned", "Запланировано", "Через 21 день"],
    [
      "partly done",
      row("2025-07-10", [work("l1", "2025-07", true), work("l2", "2025-07")]),
      "planned",
      "Частично выполнено",
      "Через 7 дней",
    ],
  ])("%s", (_name, r, state, status, due) => {
    expect(visitState(r, TODAY)).toBe(state);
    expect(visitStatus(r, TODAY)).toBe(status);
    expect(dueText(r.date, TODAY)).toBe(due);
  });

  it("counts days between local midnights across a clock change", () => {
    // Berlin moves its clocks on March 30, 2025: the 31st is still two days after noon of the 29th.
    const today = localDate(new Date("2025-03-29T11:00:00Z"), "Europe/Berlin");
    expect(today).toBe("2025-03-29");
    expect(dueText("2025-03-31", today)).toBe("Через 2 дня");
    expect(dueText("2025-03-28", today)).toBe("1 день просрочки");
    expect(dueText("2025-03-24", today)).toBe("5 дней просрочки");
  });

  it("describes a visit by its reasons, else the address, else the regulations", () => {
    const reasons = row("2025-07-04", [
      work("l1", "2025-07", false, { reason: " Плановое ТО-1 " }),
      work("l2", "2025-07", false, { reason: "Плановое ТО-1" }),
      work("l2", "2025-07", false, { produces: "inspection", reason: "Периодический осмотр" }),
    ]);
    expect(visitDescription(reasons)).toBe("Плановое ТО-1. Периодический осмотр");
    expect(visitDescription(row("2025-07-04", [work("l1", "2025-07")]))).toBe("г. Томск, Мира, 1");
    expect(visitDescription(row("2025-07-04", [work("l1", "2025-07")], { objectAddress: "" }))).toBe(
      "Работы по регламенту",
    );
  });
});

describe("the screen's address", () => {
  it.each([
    ["", { month: "2025-07", view: "overdue", visit: null, period: null, mine: false, q: "" }],
    ["?month=2025-13&view=x", { month: "2025-07", view: "overdue", visit: null, period: null, mine: false, q: "" }],
    ["?month=2025-05&view=done&mine=1&q=мира", { month: "2025-05", view: "done", mine: true, q: "мира" }],
    ["?visit=2025-06-20|o1|7", { visit: "2025-06-20|o1|7", period: "2025-06" }],
    ["?visit=2025-06-20|o1|7&period=2025-05", { period: "2025-05" }],
  ])("%s", (search, expected) => {
    expect(parseWorkQuery(`/cabinet/work/${search}`, TODAY)).toMatchObject(expected);
  });

  it("writes back what it reads, leaving defaults out", () => {
    const q = parseWorkQuery("/cabinet/work/?month=2025-06&view=planned&visit=2025-06-20|o1|7&q=a", TODAY);
    expect(parseWorkQuery(workAddress(q, TODAY), TODAY)).toEqual(q);
    expect(workAddress({ ...q, month: "2025-07", view: "overdue", visit: null, q: "" }, TODAY)).toBe("/cabinet/work/");
  });

  it("offers 25 months: the next one, the current one and 23 before it", () => {
    const months = monthChoices(TODAY);
    expect(months).toHaveLength(25);
    expect(months[0]).toBe("2025-08");
    expect(months[1]).toBe("2025-07");
    expect(months[24]).toBe("2023-08");
  });
});

describe("the list", () => {
  const june = [
    row("2025-06-20", [work("l1", "2025-06")]),
    row("2025-06-10", [work("l2", "2025-06", true)], { objectId: "o2", objectTitle: "Ленина, 2" }),
  ];
  const july = [
    row("2025-07-24", [work("l3", "2025-07")], { objectTitle: "Абрикосовая, 3", objectId: "o3" }),
    row("2025-07-04", [work("l4", "2025-07")], { mechanicId: "8", mechanicName: "Иванов", objectId: "o4" }),
    row("2025-07-01", [work("l5", "2025-07", true)], { objectId: "o5", objectTitle: "Садовая, 5" }),
  ];

  it("puts last month's undone visits first, with the chosen month's after them", () => {
    const rows = workRows({ previous: june, chosen: july, mine: false, userId: "7", today: TODAY });
    expect(rows.map((r) => r.date)).toEqual(["2025-06-20", "2025-07-24", "2025-07-04", "2025-07-01"]);
    expect(tabCounts(rows, TODAY)).toEqual({ overdue: 1, planned: 2, done: 1 });
    expect(tabRows(rows, "overdue", "", TODAY).map((r) => r.date)).toEqual(["2025-06-20"]);
    // A done June visit is in no tab.
    expect(tabRows(rows, "done", "", TODAY).map((r) => r.title)).toEqual(["Садовая, 5"]);
    expect(tabRows(rows, "planned", "", TODAY).map((r) => r.date)).toEqual(["2025-07-04", "2025-07-24"]);
    expect(tabRows(rows, "planned", "АБРИКОС", TODAY).map((r) => r.date)).toEqual(["2025-07-24"]);
    expect(tabRows(rows, "planned", "лифт", TODAY)).toHaveLength(2);
  });

  it("keeps only my visits when asked", () => {
    const rows = workRows({ previous: june, chosen: july, mine: true, userId: "8", today: TODAY });
    expect(rows.map((r) => r.mechanicName)).toEqual(["Иванов"]);
  });
});

describe("the detail's records", () => {
  const r = row("2025-06-20", [
    work("l1", "2025-06", true, { planName: "ТО-3", planSlug: "to-3" }),
    work("l1", "2025-06", false, { produces: "inspection", planName: "Осмотр", planSlug: "inspection" }),
    work("l2", "2025-06", false, { planName: "ТО-1", planSlug: "to-1" }),
  ]);
  const record = (id: string, extra: Partial<MaintenanceRecord>): MaintenanceRecord => ({
    id,
    liftId: "l1",
    liftName: "Лифт",
    workType: "ТО-3",
    date: "2025-06-20",
    period: "2025-06",
    status: "completed",
    performerId: null,
    performerName: null,
    description: null,
    report: null,
    reportMediaUrls: [],
    createdAt: "",
    ...extra,
  });

  it("shows maintenance rows of the visit's lifts whose work type matches, in its period, not voided", () => {
    const records = [
      record("ok", {}),
      record("planned-row-type", { liftId: "l2", workType: "Maintenance-1" }),
      record("other-type", { workType: "ТО-6" }),
      record("other-period", { period: "2025-05" }),
      record("no-period", { period: null, date: "2025-06-02" }),
      record("voided", { voidedAt: "2025-06-21T00:00:00Z" }),
      record("deleted", { deletedAt: "2025-06-21T00:00:00Z" }),
      record("other-lift", { liftId: "l9" }),
    ];
    expect(visitMaintenanceRows(r, records).map((x) => x.id)).toEqual(["ok", "planned-row-type", "no-period"]);
  });

  it("shows inspections of its lifts by period, planned day or the maintenance row they are tied to", () => {
    const ins = (id: string, extra: Partial<InspectionLike>): InspectionLike => ({
      id,
      liftId: "l1",
      status: "done",
      ...extra,
    });
    const shown = [record("m1", {})];
    const list = [
      ins("by-period", { period: "2025-06" }),
      ins("by-planned-month", { plannedDate: "2025-06-03" }),
      ins("by-day", { period: "2025-05", plannedDate: "2025-06-20" }),
      ins("by-record", { period: "2025-05", plannedDate: "2025-05-02", maintenanceId: "m1" }),
      ins("other-month", { period: "2025-05", plannedDate: "2025-05-02" }),
      ins("void", { period: "2025-06", status: "void" }),
      ins("other-lift", { period: "2025-06", liftId: "l9" }),
    ];
    expect(visitInspectionRows(r, list, shown).map((x) => x.id)).toEqual([
      "by-period",
      "by-planned-month",
      "by-day",
      "by-record",
    ]);
  });

  it.each([
    ["a/b/clip.MP4", true],
    ["/api/v1/files/x.mov?token=1", true],
    ["f.webm", true],
    ["f.m4v", true],
    ["photo.jpg", false],
    ["mp4", false],
    ["f.mp4x", false],
  ])("%s is a video: %s", (ref, video) => {
    expect(isVideo(ref)).toBe(video);
  });
});

describe("lift labels of the closing dialog", () => {
  it.each([
    ["Подъезд 10, левый · №555", "левый · №555"],
    ["подъезд №3", "подъезд №3"],
    ["Корпус 2, подъезд 1, правый", "правый"],
    ["Подъездная, левый · №1", "Подъездная, левый · №1"],
    ["Подъезд 2 · №F-17", "Подъезд 2 · №F-17"],
    ["Пассажирский · №F-1", "Пассажирский · №F-1"],
  ])("%s → %s", (label, cleaned) => {
    expect(cleanLiftLabel(label)).toBe(cleaned);
  });
});
