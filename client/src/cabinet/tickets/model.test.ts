import { describe, expect, it } from "vitest";
import { buildPreview, mergeTickets, normalizeTicket, ticketsInScope } from "./model";
import { ticket } from "./test_fixtures";

const T0 = "2026-03-01T10:00:00.000Z";
const T0_MINUS_1MS = "2026-03-01T09:59:59.999Z";
const T1 = "2026-03-01T11:00:00.000Z";

describe("mergeTickets", () => {
  const held = ticket("a", T0, { description: "held" });
  const other = ticket("b", T0);

  it.each([
    ["equal time: the incoming copy wins", ticket("a", T0, { description: "incoming" }), "incoming"],
    ["newer copy replaces", ticket("a", T1, { description: "incoming" }), "incoming"],
    ["copy one millisecond older is ignored", ticket("a", T0_MINUS_1MS, { description: "incoming" }), "held"],
    [
      "the same instant written with an offset counts as equal",
      ticket("a", "2026-03-01T13:00:00+03:00", { description: "incoming" }),
      "incoming",
    ],
    [
      "an earlier instant written with an offset loses",
      ticket("a", "2026-03-01T12:59:59.999+03:00", { description: "incoming" }),
      "held",
    ],
    ["unparsable incoming time counts as 0 and loses", ticket("a", "garbage", { description: "incoming" }), "held"],
  ])("%s", (_name, incoming, expected) => {
    const result = mergeTickets([held, other], [incoming]);
    expect(result.map((t) => t.id)).toEqual(["a", "b"]);
    expect(result[0].description).toBe(expected);
  });

  it("a held copy without a time loses to any incoming copy", () => {
    const untimed = ticket("a", "", { description: "held" });
    expect(mergeTickets([untimed], [ticket("a", "garbage", { description: "incoming" })])[0].description).toBe(
      "incoming",
    );
  });

  it("appends new ids in arrival order and removes the delete set", () => {
    const result = mergeTickets([held, other], [ticket("c"), ticket("d")], ["b", "missing"]);
    expect(result.map((t) => t.id)).toEqual(["a", "c", "d"]);
  });

  it.each([
    ["the very same records", (list: ReturnType<typeof ticket>[]) => list],
    ["equal copies of the same version", (list: ReturnType<typeof ticket>[]) => list.map((t) => structuredClone(t))],
    ["only older copies", (list: ReturnType<typeof ticket>[]) => list.map((t) => ({ ...t, updatedAt: T0_MINUS_1MS }))],
  ])("keeps the list identity when nothing changed: %s", (_name, make) => {
    const list = [held, other];
    expect(mergeTickets(list, make(list), ["not-there"])).toBe(list);
  });

  describe("a copy with the same time", () => {
    const event = { id: "e1", type: "created", timestamp: T0, actor: "Диспетчер" };
    const base = ticket("a", T0, { timeline: [event], photos: ["p1"] });
    const copy = (extra: Record<string, unknown>, drop?: string) => {
      const t: Record<string, unknown> = { ...structuredClone(base), ...extra };
      if (drop) delete t[drop];
      return t as unknown as ReturnType<typeof ticket>;
    };
    it.each([
      ["a plain field", copy({ status: "waiting" })],
      ["a field that may be absent", copy({ fieldStage: "onSite" })],
      ["a field gone", copy({}, "liftName")],
      ["a field the client does not know", copy({ priority: "high" })],
      ["the content of a field the client does not know", copy({ extra: { a: 1 } })],
      ["a timeline event's field", copy({ timeline: [{ ...event, actor: "Инженер" }] })],
      ["a timeline event's unknown field", copy({ timeline: [{ ...event, note: "x" }] })],
      ["one more timeline event", copy({ timeline: [event, { ...event, id: "e2" }] })],
      ["a photo", copy({ photos: ["p2"] })],
    ])("when %s differs, replaces the held one", (_name, incoming) => {
      const withExtra = { ...base, extra: { a: 2 } } as ReturnType<typeof ticket>;
      const list = [(incoming as unknown as Record<string, unknown>).extra ? withExtra : base];
      const result = mergeTickets(list, [incoming]);
      expect(result).not.toBe(list);
      expect(result[0]).toBe(incoming);
    });

    it.each([
      ["an equal copy", copy({})],
      ["an equal copy with its fields in another order", { ...Object.fromEntries(Object.entries(copy({})).reverse()) }],
    ])("that is %s keeps the list", (_name, incoming) => {
      const list = [base, other];
      expect(mergeTickets(list, [incoming as ReturnType<typeof ticket>])).toBe(list);
    });
  });

  it("merges a list again after it was extended, replaced into and cut", () => {
    const list = [held, other];
    const grown = mergeTickets(list, [ticket("c")]);
    // The first list is unchanged by what was added after it.
    const replaced = mergeTickets(list, [ticket("a", T1), ticket("d")]);
    expect(replaced.map((t) => t.id)).toEqual(["a", "b", "d"]);
    expect(mergeTickets(grown, [ticket("c", T1, { description: "c2" })]).map((t) => t.description)).toEqual([
      "held",
      "Лифт стоит",
      "c2",
    ]);
    const cut = mergeTickets(grown, [], ["a"]);
    const after = mergeTickets(cut, [ticket("c", T1, { description: "c3" }), ticket("e")]);
    expect(after.map((t) => `${t.id}:${t.description}`)).toEqual(["b:Лифт стоит", "c:c3", "e:Лифт стоит"]);
  });

  it("does not touch the input list", () => {
    const list = [held];
    mergeTickets(list, [ticket("a", T1), ticket("z")], ["a"]);
    expect(list).toEqual([held]);
  });

  it("an incoming duplicate within one answer keeps the newest", () => {
    const result = mergeTickets([], [ticket("a", T1, { description: "new" }), ticket("a", T0, { description: "old" })]);
    expect(result).toHaveLength(1);
    expect(result[0].description).toBe("new");
  });
});

describe("normalizeTicket", () => {
  it("rewrites only the camelCase working status", () => {
    const t = { ...ticket("a"), status: "inProgress" };
    expect(normalizeTicket(t)).toEqual({ ...t, status: "in_progress" });
    const done = ticket("b", T0, { status: "completed" });
    expect(normalizeTicket(done)).toBe(done);
  });
});

describe("ticketsInScope", () => {
  const list = [ticket("a", T0, { objectId: "o1" }), ticket("b", T0, { objectId: "o2" })];
  it.each([
    [null, ["a", "b"]],
    [["o2"], ["b"]],
    [[], []],
  ])("scope %j gives %j", (scope, ids) => {
    expect(ticketsInScope(list, scope).map((t) => t.id)).toEqual(ids);
  });
  it("returns the same list for an unrestricted user so views keep identity", () => {
    expect(ticketsInScope(list, null)).toBe(list);
  });
});

describe("buildPreview", () => {
  it("fills absent optional fields with null and the creator from the user", () => {
    const preview = buildPreview(
      "id1",
      { objectId: "o1", objectName: "Дом", description: "Не едет", ticketType: "stopped" },
      { id: "u1", name: "" },
      T0,
    );
    expect(preview).toMatchObject({
      id: "id1",
      shortId: "",
      status: "new",
      liftId: null,
      liftName: null,
      liftNumber: null,
      entrance: null,
      eventTime: null,
      creatorId: "u1",
      creatorName: null,
      createdAt: T0,
      updatedAt: T0,
      source: "manual",
      photos: [],
      timeline: [],
      completionReportMediaUrls: [],
    });
  });
});
