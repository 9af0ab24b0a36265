import { describe, expect, it } from "vitest";
import { journalEntries } from "../../../core/cabinet";
import { footerText, lastRecordText, monthStateText, readSummary, visibleJournals } from "./hubModel";

const entry = journalEntries.find((e) => e.id === "tickets-lift")!;
const summary = (fields: Record<string, unknown>) =>
  readSummary({ journals: [{ kind: "tickets_lift", ...fields }] }).journals[0];

describe("journals hub", () => {
  it.each([
    [["tickets.list"], ["maintenance"], ["tickets-lift", "tickets-comm"]],
    [["maintenance.view", "tickets.list"], [], ["tickets-lift", "tickets-comm"]],
    [["maintenance.view", "inspection.view", "keys.view"], ["maintenance"], ["maintenance", "inspections", "keys"]],
    [[], ["maintenance"], []],
  ])("perms %j with modules %j show %j", (perms, modules, ids) => {
    expect(visibleJournals(true, perms, modules).map((j) => j.id)).toEqual(ids);
  });

  it("shows every journal while the rights are unknown", () => {
    expect(visibleJournals(false, [], [])).toHaveLength(5);
  });

  it.each([
    [undefined, "Журнал заявок за период"],
    [summary({ lastRecordAt: null }), "Записей еще не было"],
    [summary({ lastRecordAt: "garbage" }), "Записей еще не было"],
    [summary({ lastRecordAt: new Date(2025, 4, 3, 12).toISOString() }), "Последняя запись 3 май 2025"],
    [summary({ lastRecordAt: new Date(2024, 8, 30, 12).toISOString() }), "Последняя запись 30 сен 2024"],
  ])("last record of %j reads %s", (s, text) => {
    expect(lastRecordText(entry, s)).toBe(text);
  });

  it("writes the year's total in Russian grouping and the month's state", () => {
    expect(footerText(summary({ total: 1234 }))).toBe("1\u00a0234 за год");
    expect(footerText(undefined)).toBe("Открыть журнал");
    const june = new Date(2025, 5, 10);
    expect(monthStateText(summary({ plan: [0, 10], done: [0, 4], months: [0, 4] }), june)).toBe("4 из 10");
    expect(monthStateText(summary({ plan: [0, 0], done: [0, 0], months: [1, 3] }), june)).toBe("3 в июне");
    expect(monthStateText(summary({ months: [2, 0] }), june)).toBe("");
  });
});
