import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeApi, type FakeApi } from "../../../core/testing/fake_http";
import { inspectionsApi } from "./api";
import type { InspectionRecord, InspectionTarget } from "./model";
import { IdempotentAttempt, InspectionCompletion, findLiftInspection } from "./store";

function rec(id: string, extra: Partial<InspectionRecord> = {}): InspectionRecord {
  return { id, liftId: "l1", plannedDate: "2025-06-05", status: "planned", ...extra };
}
function page(from: number, count: number): InspectionRecord[] {
  return Array.from({ length: count }, (_, i) => rec(`r${from + i}`));
}

describe("inspection list paging", () => {
  let api: FakeApi;
  beforeEach(() => {
    api = installFakeApi();
  });
  afterEach(() => vi.unstubAllGlobals());

  it("merges pages by id: a repeated id keeps its first place with the later data", async () => {
    const second = page(200, 200);
    second[5] = rec("r7", { status: "done", result: "Замечаний нет" });
    api.on(
      "GET /inspections",
      { status: 200, body: { records: page(0, 200) } },
      { status: 200, body: { records: second } },
      { status: 200, body: { records: page(400, 1) } },
    );
    const all = await inspectionsApi.list({ from: "2025-01-01", to: "2025-12-31", byPeriod: true });
    const calls = api.calls("GET /inspections");
    expect(calls.map((c) => c.query.get("offset"))).toEqual(["0", "200", "400"]);
    expect(calls[0].query.get("limit")).toBe("200");
    expect(calls[0].query.get("includeVoided")).toBe("1");
    expect(calls[0].query.get("byPeriod")).toBe("1");
    expect(all).toHaveLength(400);
    expect(all[7]).toMatchObject({ id: "r7", status: "done" });
    expect(all.filter((r) => r.id === "r7")).toHaveLength(1);
  });

  it("asks once more after exactly 200 rows", async () => {
    api.on(
      "GET /inspections",
      { status: 200, body: { records: page(0, 200) } },
      { status: 200, body: { records: [] } },
    );
    expect(await inspectionsApi.list({})).toHaveLength(200);
    expect(api.calls("GET /inspections")).toHaveLength(2);
  });

  it("sends no request for an empty id list", async () => {
    expect(await inspectionsApi.byIds([])).toEqual([]);
    expect(api.sent).toHaveLength(0);
  });
});

describe("completion of several targets", () => {
  let api: FakeApi;
  beforeEach(() => {
    api = installFakeApi();
  });
  afterEach(() => vi.unstubAllGlobals());

  const targets: InspectionTarget[] = [
    { kind: "record", id: "a" },
    { kind: "occurrence", assetId: "l2", period: "2025-06" },
    { kind: "record", id: "c" },
  ];

  it("stops on the first failure and a second press sends only the rest", async () => {
    api.on("POST /inspections/batch/complete", { status: 200, body: { records: [] } });
    api.on(
      "POST /maintenance/schedule/complete",
      { status: 409, body: { error: "record already closed" } },
      { status: 200, body: { records: [] } },
    );
    const run = new InspectionCompletion();
    expect(await run.run(targets, { result: "", hasDefects: false, photos: [] })).toBe(false);
    expect(run.getState()).toMatchObject({
      done: ["a"],
      error: "Запись уже закрыта — заполненную строку не переписывают",
      saving: false,
    });
    expect(api.calls("POST /inspections/batch/complete").map((c) => c.body)).toEqual([
      expect.objectContaining({ ids: ["a"], result: "Замечаний нет", hasDefects: false }),
    ]);
    expect(await run.run(targets, { result: "", hasDefects: false, photos: [] })).toBe(true);
    expect(api.calls("POST /inspections/batch/complete").map((c) => (c.body as { ids: string[] }).ids)).toEqual([
      ["a"],
      ["c"],
    ]);
    expect(api.calls("POST /maintenance/schedule/complete")[1].body).toMatchObject({
      assetId: "l2",
      period: "2025-06",
      produces: "inspection",
    });
    expect(run.getState().done).toEqual(["a", "l2|2025-06", "c"]);
  });

  it.each(["", "  ЗАМЕЧАНИЙ НЕТ ", "замечаний нет"])(
    "refuses defects described as %j and sends nothing",
    async (text) => {
      const run = new InspectionCompletion();
      expect(await run.run(targets, { result: text, hasDefects: true, photos: [] })).toBe(false);
      expect(run.getState().error).toBe("Опишите выявленные неисправности.");
      expect(api.sent).toHaveLength(0);
    },
  );

  it("starts afresh for another set of targets", async () => {
    api.on("POST /inspections/batch/complete", { status: 200, body: { records: [] } });
    const run = new InspectionCompletion();
    await run.run([{ kind: "record", id: "a" }], { result: "", hasDefects: false, photos: [] });
    run.use([{ kind: "record", id: "b" }]);
    expect(run.getState().done).toEqual([]);
  });
});

describe("idempotent attempt", () => {
  it("keeps the key until an answer settles it and refuses a changed body meanwhile", () => {
    let n = 0;
    const attempt = new IdempotentAttempt(() => `k${++n}`);
    expect(attempt.keyFor({ a: 1 })).toBe("k1");
    attempt.settle(new Error("timeout"));
    expect(attempt.keyFor({ a: 1 })).toBe("k1");
    expect(attempt.keyFor({ a: 2 })).toBeNull();
    attempt.settle();
    expect(attempt.keyFor({ a: 2 })).toBe("k2");
  });
});

describe("the inspection a maintenance completion closes too", () => {
  let api: FakeApi;
  beforeEach(() => {
    api = installFakeApi();
  });
  afterEach(() => vi.unstubAllGlobals());

  it("takes the earliest planned record of the lift, else its due inspection, and nothing on failure", async () => {
    api.on("GET /inspections", {
      status: 200,
      body: {
        records: [
          rec("late", { plannedDate: "2025-06-20" }),
          rec("early", { plannedDate: "2025-06-03" }),
          rec("other", { liftId: "l9", plannedDate: "2025-06-01" }),
        ],
      },
    });
    expect(await findLiftInspection("l1", "o1", "2025-06")).toMatchObject({ kind: "record", id: "early" });
    const q = api.calls("GET /inspections")[0].query;
    expect([q.get("from"), q.get("to"), q.get("objectId"), q.get("byPeriod")]).toEqual([
      "2025-06-01",
      "2025-06-30",
      "o1",
      "1",
    ]);
    api.on("GET /inspections", { status: 200, body: { records: [] } });
    api.on("GET /maintenance/schedule", {
      status: 200,
      body: { occurrences: [{ assetId: "l1", period: "2025-06", produces: "inspection", date: "2025-06-04" }] },
    });
    expect(await findLiftInspection("l1", "o1", "2025-06")).toMatchObject({ kind: "occurrence", assetId: "l1" });
    api.on("GET /inspections", { status: 500, body: { error: "internal" } });
    expect(await findLiftInspection("l1", "o1", "2025-06")).toBeNull();
  });
});
