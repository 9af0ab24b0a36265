import { describe, expect, it, vi } from "vitest";
import { NetError } from "../../../core/api";
import { ticket } from "../test_fixtures";
import { commitDelete, createdLabel, filterOptions, listBase } from "./model";

describe("filter options", () => {
  it("type options follow the product's type order with unknown codes last, each with its count", () => {
    const list = [
      ticket("1", undefined, { ticketType: "pto" }),
      ticket("2", undefined, { ticketType: "custom_code" }),
      ticket("3", undefined, { ticketType: "stuck" }),
      ticket("4", undefined, { ticketType: "malfunction" }),
      ticket("5", undefined, { ticketType: "emergency" }),
      ticket("6", undefined, { ticketType: "" }),
    ];
    expect(filterOptions(list, "type")).toEqual([
      { value: "Неисправность", count: 2 },
      { value: "Застревание", count: 1 },
      { value: "ПТО", count: 1 },
      { value: "Без типа", count: 1 },
      { value: "custom_code", count: 1 },
    ]);
  });

  it("a ticket in progress is filtered by its field stage label", () => {
    const list = [
      ticket("1", undefined, { status: "in_progress", fieldStage: "enRoute" }),
      ticket("2", undefined, { status: "in_progress" }),
    ];
    expect(filterOptions(list, "status").map((o) => o.value)).toEqual(["В пути", "В работе"]);
  });
});

describe("history order", () => {
  it("sorts by resolution time, falling back to the last change", () => {
    const list = [
      ticket("old", "2026-03-09T00:00:00.000Z", { status: "completed", resolutionTime: "2026-01-01T00:00:00.000Z" }),
      ticket("mid", "2026-02-01T00:00:00.000Z", { status: "archived", resolutionTime: null }),
      ticket("open", "2026-03-10T00:00:00.000Z", { status: "new" }),
    ];
    expect(listBase("history", list, new Set()).map((t) => t.id)).toEqual(["mid", "old"]);
  });
});

describe("creation day", () => {
  const now = new Date("2026-03-05T12:00:00.000Z");
  it.each([
    ["2026-03-05T07:30:00.000Z", "Сегодня, 10:30"],
    ["2026-03-04T07:30:00.000Z", "Вчера, 10:30"],
    ["2026-02-20T07:30:00.000Z", "20.02.2026, 10:30"],
  ])("%s reads %s in Moscow", (at, expected) => {
    expect(createdLabel(at, now, "Europe/Moscow")).toBe(expected);
  });
});

describe("committing a delete", () => {
  it("discards outbox tickets without a request, removes the rest, and keeps only the failed ones", async () => {
    const removeTickets = vi.fn();
    const discardTicket = vi.fn();
    const remove = vi.fn(async (id: string) => {
      if (id === "bad") throw new NetError(500, "Сбой");
      if (id === "gone") throw new NetError(404, "Заявка не найдена.");
    });
    const result = await commitDelete(["local", "ok", "bad", "gone"], {
      isLocal: (id) => id === "local",
      discardTicket,
      remove,
      removeTickets,
    });
    expect(discardTicket).toHaveBeenCalledWith("local");
    expect(remove.mock.calls.map((c) => c[0])).toEqual(["ok", "bad", "gone"]);
    expect(removeTickets).toHaveBeenCalledWith(["ok", "gone"]);
    expect(result.failed).toEqual(["bad"]);
  });
});
