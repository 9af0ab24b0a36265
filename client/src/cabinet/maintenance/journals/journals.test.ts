import { describe, expect, it } from "vitest";
import type { Ticket } from "../../tickets";
import { chosenRange, exportFailureText, initialMode, maintenanceFileName, periodModes } from "./exportModel";
import { filterPeriod, periodChips, periodChoices, parseFilterPeriod, addressWithPeriod } from "./period";
import { isJournalTicket, journalGroups } from "./ticketRows";

const NOW = new Date(2025, 4, 15, 12, 0);

describe("filterPeriod", () => {
  it.each([
    ["2024-1", { from: "2024-02-01", to: "2024-02-29" }],
    ["2024-11", { from: "2024-12-01", to: "2024-12-31" }],
    ["2024-12", { from: "2024-01-01", to: "2024-12-31" }],
    ["2024-0", { from: "2024-01-01", to: "2024-01-31" }],
    ["1999", { from: "2025-01-01", to: "2025-12-31" }],
    ["2027", { from: "2025-01-01", to: "2025-12-31" }],
    ["2026", { from: "2026-01-01", to: "2026-12-31" }],
    ["junk", { from: "2025-01-01", to: "2025-12-31" }],
    [null, { from: "2025-01-01", to: "2025-12-31" }],
  ])("%s gives %j", (text, range) => {
    expect(filterPeriod(text, NOW)).toEqual(range);
  });

  it("offers next year from July on, with the selected year's months after it", () => {
    const june = periodChoices({ year: 2025, month: null }, new Date(2025, 5, 30));
    const july = periodChoices({ year: 2025, month: null }, new Date(2025, 6, 1));
    expect(june[0]).toEqual({ value: "2025", label: "2025, весь год" });
    expect(june.slice(1, 3).map((c) => c.label)).toEqual(["Июнь 2025", "Май 2025"]);
    expect(june.at(-1)).toEqual({ value: "2016", label: "2016" });
    expect(july[0]).toEqual({ value: "2026", label: "2026" });
    expect(july[2]).toEqual({ value: "2025-6", label: "Июль 2025" });
    const past = periodChoices({ year: 2020, month: 3 }, new Date(2025, 6, 1));
    const at = past.findIndex((c) => c.value === "2020");
    expect(past.slice(at, at + 3).map((c) => c.label)).toEqual(["2020, весь год", "Декабрь 2020", "Ноябрь 2020"]);
  });

  it("shows chips only when narrowed and drops the current year from the address", () => {
    expect(periodChips(parseFilterPeriod("2025", NOW), { now: NOW })).toEqual([]);
    expect(periodChips(parseFilterPeriod("2025-3", NOW), { objectTitle: "Ленина, 1", now: NOW })).toEqual([
      { key: "filterPeriod", label: "Апрель 2025" },
      { key: "object", label: "Ленина, 1" },
    ]);
    expect(addressWithPeriod("/cabinet/journals/tickets/?kind=lift&filterPeriod=2024", "2025", NOW)).toBe(
      "/cabinet/journals/tickets/?kind=lift",
    );
    expect(addressWithPeriod("/x/?q=a", "2024-11", NOW)).toBe("/x/?q=a&filterPeriod=2024-11");
  });
});

describe("export dialog rules", () => {
  it.each([
    [" 12/3 ", "Журнал №12-3.pdf"],
    ['a\\/"b', "Журнал №a-b.pdf"],
    ["   ", "Журнал ТО.pdf"],
    [null, "Журнал ТО.pdf"],
    ["7", "Журнал №7.pdf"],
  ])("journal number %j gives %s", (number, name) => {
    expect(maintenanceFileName(number)).toBe(name);
  });

  it.each([
    [
      new Error('{"error":"no records, planned only"}'),
      "Выполненных записей за период нет. Плановые попадут в журнал после выполнения",
    ],
    [new Error("no records"), "За выбранный период записей нет"],
    [new Error("Нет права"), "Нет права"],
    [new Error(""), "Не удалось выгрузить журнал"],
  ])("failure %s is shown as %s", (error, text) => {
    expect(exportFailureText(error)).toBe(text);
  });

  it("offers the seed only when it is not this or last year, and checks the range", () => {
    expect(periodModes({ from: "2025-01-01", to: "2025-12-31" }, NOW).map((m) => m.value)).toEqual([
      "thisYear",
      "lastYear",
      "custom",
    ]);
    expect(initialMode({ from: "2024-01-01", to: "2024-12-31" }, NOW)).toBe("lastYear");
    expect(periodModes({ from: "2025-02-01", to: "2025-02-28" }, NOW)[0]).toEqual({
      value: "seed",
      label: "01.02.2025 — 28.02.2025",
    });
    expect(periodModes({ from: "2022-01-01", to: "2023-12-31" }, NOW)[0].label).toBe("2022 — 2023");
    expect(chosenRange("custom", null, { from: "2025-03-02", to: "2025-03-01" }, NOW)).toBeNull();
    expect(chosenRange("custom", null, { from: "", to: "2025-03-01" }, NOW)).toBeNull();
    expect(chosenRange("lastYear", null, { from: "", to: "" }, NOW)).toEqual({ from: "2024-01-01", to: "2024-12-31" });
  });
});

function ticket(fields: Partial<Ticket>): Ticket {
  return {
    id: "t1",
    shortId: "1",
    objectId: "o1",
    objectName: "Ленина, 1",
    liftId: null,
    liftName: null,
    liftNumber: null,
    entrance: null,
    description: "",
    ticketType: "stuck",
    status: "completed",
    eventTime: null,
    resolutionTime: null,
    createdAt: "2024-02-10T10:00:00.000Z",
    updatedAt: "2024-02-10T10:00:00.000Z",
    creatorId: null,
    creatorName: null,
    assignedMechanicId: null,
    assignedMechanicName: null,
    photos: [],
    timeline: [],
    completionReportMediaUrls: [],
    source: "dispatcher",
    ...fields,
  };
}

describe("tickets journal rows", () => {
  const february = { from: "2024-02-01", to: "2024-02-29" };
  it.each([
    ["the last millisecond of the month in Moscow", { createdAt: "2024-02-29T20:59:59.999Z" }, true],
    ["the first moment of the next month", { createdAt: "2024-02-29T21:00:00.000Z" }, false],
    ["the first moment of the month", { createdAt: "2024-01-31T21:00:00.000Z" }, true],
    ["an unreadable creation time", { createdAt: "" }, true],
    ["an open ticket", { status: "in_progress" }, false],
    ["an archived ticket", { status: "archived" }, true],
    ["a communication ticket", { ticketType: "intercom" }, false],
    ["a type with blanks and capitals", { ticketType: " Stuck " }, true],
  ])("%s", (_name, fields, member) => {
    expect(isJournalTicket(ticket(fields), ["lift"], february, "Europe/Moscow")).toBe(member);
  });

  it("groups newest first by month and searches number, address and engineer", () => {
    const tickets = [
      ticket({ id: "a", shortId: "11", createdAt: "2024-01-05T10:00:00Z" }),
      ticket({ id: "b", shortId: "12", createdAt: "2024-02-05T10:00:00Z", assignedMechanicName: "Петров" }),
      ticket({ id: "c", shortId: "13", createdAt: "2024-02-06T10:00:00Z" }),
    ];
    const year = { from: "2024-01-01", to: "2024-12-31" };
    const groups = journalGroups(tickets, { kinds: ["lift"], range: year, query: "", zone: "Europe/Moscow" });
    expect(groups.map((g) => [g.title, g.tickets.map((t) => t.id)])).toEqual([
      ["Февраль 2024", ["c", "b"]],
      ["Январь 2024", ["a"]],
    ]);
    const found = journalGroups(tickets, { kinds: ["lift"], range: year, query: "петр", zone: "Europe/Moscow" });
    expect(found.flatMap((g) => g.tickets.map((t) => t.id))).toEqual(["b"]);
    const hidden = journalGroups(tickets, {
      kinds: ["lift"],
      range: year,
      query: "",
      hidden: new Set(["c"]),
      zone: "Europe/Moscow",
    });
    expect(hidden.flatMap((g) => g.tickets.map((t) => t.id))).toEqual(["b", "a"]);
  });
});
