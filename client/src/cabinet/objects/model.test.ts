import { describe, expect, it } from "vitest";
import {
  displayNumber,
  isKeySetFree,
  liftCountText,
  liftKindLabel,
  liftSummary,
  liftTitle,
  nextObjectServiceDate,
  objectListStateLine,
  objectStateLabel,
  objectStoppedCount,
  parseLiftKind,
  registrationLine,
  stoppingTicket,
  toLiftInput,
  validateLiftDraft,
  type StoppingTicketFields,
} from "./model";
import { aLift } from "./testing/records";

describe("lift counts in Russian", () => {
  it.each([
    [1, "1 лифт"],
    [2, "2 лифта"],
    [5, "5 лифтов"],
    [11, "11 лифтов"],
    [12, "12 лифтов"],
    [14, "14 лифтов"],
    [21, "21 лифт"],
    [22, "22 лифта"],
    [111, "111 лифтов"],
    [0, "0 лифтов"],
  ])("%i → %s", (n, text) => {
    expect(liftCountText(n)).toBe(text);
  });

  it.each([
    [{ liftsCount: 3, workingLiftsCount: 3 }, "Все в работе", "Все лифты в работе"],
    [{ liftsCount: 3, workingLiftsCount: 2 }, "Стоит 1 лифт", "Есть остановленные"],
    [{ liftsCount: 5, workingLiftsCount: 3 }, "Стоят 2 лифта", "Есть остановленные"],
    [{ liftsCount: 30, workingLiftsCount: 9 }, "Стоят 21 лифт", "Есть остановленные"],
    [{ liftsCount: 11, workingLiftsCount: 0 }, "Стоят 11 лифтов", "Есть остановленные"],
    [{ liftsCount: 0, workingLiftsCount: 0 }, "Все в работе", "Лифтов нет"],
  ])("object %o reads %s / %s", (object, line, state) => {
    expect(objectListStateLine(object)).toBe(line);
    expect(objectStateLabel(object)).toBe(state);
  });

  it("takes the lift-only total when given and never counts below zero", () => {
    expect(objectStoppedCount({ liftsCount: 6, liftsOnlyCount: 4, workingLiftsCount: 3 })).toBe(1);
    expect(objectStoppedCount({ liftsCount: 2, workingLiftsCount: 5 })).toBe(0);
    expect(objectStateLabel({ liftsCount: 2, liftsOnlyCount: 0, workingLiftsCount: 0 })).toBe("Лифтов нет");
  });
});

describe("lift display rules", () => {
  it.each([
    ["123", " 123 ", "123", null],
    ["", "77-001", "77-001", "77-001"],
    [null, null, null, null],
    ["A1", "R2", "A1", "R2"],
    ["  ", "  ", null, null],
  ])("factory %j, registration %j → number %j, registration line %j", (factory, registration, number, line) => {
    const lift = { factoryNumber: factory, registrationNumber: registration };
    expect(displayNumber(lift)).toBe(number);
    expect(registrationLine(lift)).toBe(line);
  });

  it.each([
    [{ location: "Левый лифт", modelName: "ПП-0411" }, "Левый лифт"],
    [{ location: " ", modelName: "ПП-0411" }, "ПП-0411"],
    [{ location: null, modelName: null }, "Лифт"],
  ])("title of %o is %s", (lift, title) => {
    expect(liftTitle(lift)).toBe(title);
  });

  it("joins the summary from the non-empty parts", () => {
    expect(liftSummary(aLift({ kind: "passenger", modelName: "OTIS Gen2", factoryNumber: "123456" }))).toBe(
      "Пассажирский · OTIS Gen2 · № 123456",
    );
    expect(liftSummary(aLift({ registrationNumber: "R-9" }))).toBe("№ R-9");
    expect(liftSummary(aLift({ kind: "freight" }))).toBe("Грузовой");
    expect(liftKindLabel(null)).toBe("Не задан");
  });

  it.each([
    ["", null],
    ["  Пассажирский ", "passenger"],
    ["лифт пассажирский", "passenger"],
    ["П", "passenger"],
    ["pass", "passenger"],
    ["Passenger", "passenger"],
    ["грузовой", "freight"],
    ["грузо-пассажирский", "passenger"],
    ["Г", "freight"],
    ["cargo", "freight"],
    ["FREIGHT", "freight"],
    ["больничный", undefined],
    ["x", undefined],
  ])("kind text %j → %j", (text, kind) => {
    const parsed = parseLiftKind(text);
    if (kind === undefined) expect(parsed.ok).toBe(false);
    else expect(parsed).toEqual({ ok: true, kind });
  });

  it("takes the earliest planned date of the lifts", () => {
    expect(
      nextObjectServiceDate([
        { nextServiceDate: "2026-03-10" },
        { nextServiceDate: null },
        { nextServiceDate: "2026-02-01" },
      ]),
    ).toBe("2026-02-01");
    expect(nextObjectServiceDate([{ nextServiceDate: null }])).toBeNull();
  });
});

describe("the rule that a lift stands", () => {
  const ticket = (overrides: Partial<StoppingTicketFields>): StoppingTicketFields => ({
    id: "t",
    liftId: "l1",
    ticketType: "stopped",
    status: "new",
    eventTime: null,
    createdAt: "2026-01-01T10:00:00Z",
    ...overrides,
  });

  it.each([
    ["open stopped", ticket({}), true],
    ["type with spaces and capitals", ticket({ ticketType: " Stuck " }), true],
    ["in progress", ticket({ status: "in_progress" }), true],
    ["waiting", ticket({ status: "waiting" }), true],
    ["completed", ticket({ status: "completed" }), false],
    ["archived", ticket({ status: "archived" }), false],
    ["proposed", ticket({ status: "proposed" }), false],
    ["other type", ticket({ ticketType: "emergency" }), false],
    ["other lift", ticket({ liftId: "l2" }), false],
  ])("%s → %s", (_name, one, stands) => {
    expect(stoppingTicket("l1", [one]) !== null).toBe(stands);
  });

  it("picks the earliest event time, or creation time when there is none", () => {
    const tickets = [
      ticket({ id: "late", eventTime: "2026-01-03T00:00:00Z" }),
      ticket({ id: "no-event", eventTime: null, createdAt: "2026-01-02T00:00:00Z" }),
      ticket({ id: "closed-earliest", status: "completed", eventTime: "2025-12-01T00:00:00Z" }),
    ];
    expect(stoppingTicket("l1", tickets)?.id).toBe("no-event");
  });
});

describe("lift input", () => {
  it("trims texts, sends empty ones as null and takes invalid numbers as 0", () => {
    expect(
      toLiftInput({
        location: "  Левый ",
        entrance: "",
        modelName: " ",
        factoryNumber: "123",
        registrationNumber: "",
        kind: "",
        stopsCount: "9",
        capacity: "abc",
      }),
    ).toEqual({
      location: "Левый",
      entrance: null,
      modelName: null,
      factoryNumber: "123",
      registrationNumber: null,
      kind: null,
      stopsCount: 9,
      capacity: 0,
    });
  });

  it.each([
    ["", "", null],
    ["12", "400", null],
    ["1.5", "", "Количество остановок и грузоподъемность должны быть целыми неотрицательными числами."],
    ["", "-1", "Количество остановок и грузоподъемность должны быть целыми неотрицательными числами."],
  ])("stops %j and capacity %j → %j", (stopsCount, capacity, message) => {
    expect(validateLiftDraft({ stopsCount, capacity })).toBe(message);
  });
});

describe("key sets", () => {
  it.each([
    [{ state: "active" as const, issue: null }, true],
    [{ state: undefined, issue: null }, true],
    [{ state: "active" as const, issue: { id: "i", overdue: false } }, false],
    [{ state: "lost" as const, issue: null }, false],
    [{ state: "retired" as const, issue: null }, false],
  ])("%o free for a new issue: %s", (set, free) => {
    expect(isKeySetFree(set)).toBe(free);
  });
});
