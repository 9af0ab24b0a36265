import { describe, expect, it } from "vitest";
import { visitRow, type Visit, type VisitWork } from "../model";
import { boardDays, boardEngineers, boardMetrics, cellView, dayOfVisits, defaultSelection, listRows } from "./board";

const w = (assetId: string, done = false): VisitWork => ({
  assetId,
  period: "2025-06",
  produces: "maintenance",
  planName: "ТО-1",
  planSlug: "to-1",
  done,
  shifted: false,
});
const v = (
  date: string,
  objectId: string,
  mechanicId: string,
  mechanicName: string,
  works: VisitWork[],
  title = objectId,
): Visit => ({
  date,
  objectId,
  mechanicId,
  mechanicName,
  objectTitle: title,
  objectAddress: `ул. ${title}`,
  works,
});

// Today is Tuesday, June 10, 2025; the norm is 2.
const rows = [
  v("2025-06-09", "o1", "7", "Яковлев", [w("l1", true), w("l2")], "Мира"),
  v("2025-06-10", "o2", "7", "Яковлев", [w("l3"), w("l4"), w("l5")], "Ёлочная"),
  v("2025-06-10", "o3", "", "", [w("l6"), w("l7"), w("l8")], "Абрикосовая"),
  v("2025-06-14", "o1", "7", "Яковлев", [w("l9", true)], "Мира"), // a Saturday
  v("2025-06-11", "o4", "8", "Андреев", [w("l10")], "Береговая"),
].map((x) => visitRow(x));

describe("the plan board", () => {
  it("merges engineers with the dry run and sorts them by lifts, then name", () => {
    const engineers = boardEngineers(rows, {
      liftsPerDay: 3,
      mechanics: [
        { mechanicId: "7", name: "Яковлев", lifts: 99 },
        { mechanicId: "9", name: "Борисов", lifts: 1 },
      ],
    });
    expect(engineers.map((e) => [e.name, e.lifts])).toEqual([
      ["Яковлев", 6],
      ["Андреев", 1],
      ["Борисов", 1],
    ]);
  });

  it("keeps working days, drops days off, and gives a day off with visits its column", () => {
    const days = boardDays("2025-06", rows, [1, 2, 3, 4, 5], [{ date: "2025-06-12", kind: "holiday" }]);
    expect(days).toContain("2025-06-14");
    expect(days).not.toContain("2025-06-12");
    expect(days).not.toContain("2025-06-15");
    expect(days.length).toBe(21 - 1 + 1);
  });

  it("counts metrics, and days over the norm only for engineers", () => {
    const engineers = boardEngineers(rows, null);
    const days = boardDays("2025-06", rows, [1, 2, 3, 4, 5], []);
    expect(boardMetrics(rows, engineers, days, 2, "2025-06-10")).toEqual({
      lifts: 10,
      done: 2,
      ahead: 7,
      overdue: 1,
      unassigned: 3,
      overNorm: 1, // Яковлев's three lifts on the 10th; the three without engineer do not count
    });
    expect(cellView(3, 2, "2025-06-10", "Яковлев", false)).toEqual({
      tone: "over",
      text: "3 !",
      tooltip: "вт, 10 июн · Яковлев · 3 лифта · Сверх нормы",
    });
    expect(cellView(3, 2, "2025-06-10", "Без механика", true).tooltip).toBe("вт, 10 июн · Без механика · 3 лифта");
  });

  it("selects today, else the first day with visits; filters, searches and sorts the list", () => {
    expect(defaultSelection(["2025-06-09", "2025-06-10"], rows, "2025-06-10")).toEqual({
      date: "2025-06-10",
      mechanicId: null,
    });
    expect(defaultSelection(["2025-06-02", "2025-06-09"], rows, "2025-06-20")?.date).toBe("2025-06-09");
    expect(defaultSelection(["2025-06-02"], [], "2025-06-20")?.date).toBe("2025-06-02");
    const q = {
      mode: "day" as const,
      selection: { date: "2025-06-10", mechanicId: null },
      state: "all" as const,
      search: "",
      today: "2025-06-10",
    };
    expect(listRows(rows, q).map((r) => r.title)).toEqual(["Абрикосовая", "Ёлочная"]);
    expect(listRows(rows, { ...q, selection: { date: "2025-06-10", mechanicId: "" } }).map((r) => r.title)).toEqual([
      "Абрикосовая",
    ]);
    expect(listRows(rows, { ...q, mode: "month", state: "overdue" }).map((r) => r.date)).toEqual(["2025-06-09"]);
    expect(listRows(rows, { ...q, mode: "month", state: "done" }).map((r) => r.date)).toEqual(["2025-06-14"]);
    expect(listRows(rows, { ...q, mode: "month", search: "УЛ. МИРА" }).map((r) => r.date)).toEqual([
      "2025-06-09",
      "2025-06-14",
    ]);
    expect(listRows(rows, { ...q, mode: "month", search: "лифт" }).length).toBe(5); // lift labels
    expect(dayOfVisits(rows, rows[3])).toEqual({ k: 2, n: 2 });
    expect(dayOfVisits(rows, rows[1])).toBeNull();
  });
});
