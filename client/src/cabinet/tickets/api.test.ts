import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ticketsApi } from "./api";
import { ticket } from "./test_fixtures";

type Call = { url: URL; method: string; headers: Headers; body: unknown };
let calls: Call[];
let answers: unknown[];

beforeEach(() => {
  calls = [];
  answers = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      calls.push({
        url: new URL(String(input), "http://localhost"),
        method: init?.method ?? "GET",
        headers: new Headers(init?.headers),
        body: init?.body ? JSON.parse(String(init.body)) : undefined,
      });
      return Response.json(answers.length ? answers.shift() : {});
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

const query = (c: Call) => Object.fromEntries(c.url.searchParams);

describe("ticketsApi", () => {
  it.each([
    [null, null, {}],
    [null, "t9", {}],
    ["2026-03-01T10:00:00.000Z", null, { since: "2026-03-01T10:00:00.000Z" }],
    ["2026-03-01T10:00:00.000Z", "t9", { since: "2026-03-01T10:00:00.000Z", sinceId: "t9" }],
  ])("sync sends since only with a cursor and sinceId only with both (%s, %s)", async (since, sinceId, expected) => {
    await ticketsApi.sync(since, sinceId);
    expect(calls[0].url.pathname).toMatch(/\/tickets\/sync$/);
    expect(query(calls[0])).toEqual(expected);
  });

  it("sync fills absent lists and flags and normalises the working status", async () => {
    answers.push({ tickets: [{ ...ticket("a"), status: "inProgress" }], serverTime: "S" });
    expect(await ticketsApi.sync(null, null)).toEqual({
      tickets: [{ ...ticket("a"), status: "in_progress" }],
      deletedIds: [],
      serverTime: "S",
      nextSinceId: null,
      truncated: false,
    });
  });

  it("createWithId posts the form with its id and the same id as Idempotency-Key", async () => {
    answers.push({ ...ticket("x"), status: "inProgress" });
    const created = await ticketsApi.createWithId("x", {
      objectId: "o1",
      objectName: "Дом",
      description: "Стоит",
      ticketType: "stopped",
    });
    expect(calls[0].method).toBe("POST");
    expect(calls[0].headers.get("Idempotency-Key")).toBe("x");
    expect(calls[0].body).toMatchObject({ id: "x", objectId: "o1", ticketType: "stopped" });
    expect(created.status).toBe("in_progress");
  });

  it("list treats a bare array as items without a next cursor", async () => {
    answers.push([{ ...ticket("a"), status: "inProgress" }]);
    expect(await ticketsApi.list({ object_id: "o1" })).toEqual({
      items: [{ ...ticket("a"), status: "in_progress" }],
      nextCursor: null,
    });
    expect(query(calls[0])).toEqual({ object_id: "o1" });
  });

  it("listAll walks back by before until an answer has no next cursor", async () => {
    answers.push(
      { items: [ticket("a"), ticket("b")], nextCursor: "C1" },
      { items: [ticket("c")], nextCursor: "C2" },
      { items: [ticket("d")], nextCursor: null },
      { items: [ticket("never")], nextCursor: null },
    );
    const all = await ticketsApi.listAll({ object_id: "o1" });
    expect(all.map((t) => t.id)).toEqual(["a", "b", "c", "d"]);
    expect(calls.map((c) => query(c).before)).toEqual(["2999-01-01T00:00:00Z", "C1", "C2"]);
    expect(calls.every((c) => query(c).limit === "100" && query(c).object_id === "o1")).toBe(true);
  });

  it("listAll stops after the given number of pages", async () => {
    for (let i = 0; i < 5; i++) answers.push({ items: [ticket(`t${i}`)], nextCursor: `C${i}` });
    expect(await ticketsApi.listAll({}, 3)).toHaveLength(3);
    expect(calls).toHaveLength(3);
  });
});
