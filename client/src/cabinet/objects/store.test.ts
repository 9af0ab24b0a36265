import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dropMove, moveStep } from "./reorder";
import { ObjectLiftsStore, ObjectListStore, RegisterCopy, type RegisterCopyDeps } from "./store";
import { ApiError, offlineError } from "../../core/api/errors";
import { deferred, installFakeApi, type FakeApi } from "../../core/testing/fake_http";
import { aLift, anObject } from "./testing/records";
import { liftDraftFrom } from "./model";

describe("order moves", () => {
  it.each([
    [["a", "b", "c"], "b", -1, ["b", "a", "c"]],
    [["a", "b", "c"], "b", 1, ["a", "c", "b"]],
    [["a", "b", "c"], "a", -1, null],
    [["a", "b", "c"], "c", 1, null],
    [["a", "b", "c"], "x", 1, null],
  ] as const)("%j: move %s by %i → %j", (ids, id, delta, result) => {
    expect(moveStep(ids, id, delta)).toEqual(result);
  });

  it.each([
    ["upper half of the target", "d", "b", false, ["a", "d", "b", "c"]],
    ["lower half of the target", "a", "c", true, ["b", "c", "a", "d"]],
    ["onto itself", "b", "b", true, null],
    ["to where it already is", "a", "b", false, null],
  ])("drop %s", (_name, dragged, target, lower, result) => {
    expect(dropMove(["a", "b", "c", "d"], dragged, target, lower)).toEqual(result);
  });
});

describe("ObjectListStore", () => {
  let api: FakeApi;
  beforeEach(() => {
    api = installFakeApi();
  });
  afterEach(() => vi.unstubAllGlobals());

  const loaded = async () => {
    api.on("GET /objects", { status: 200, body: ["a", "b", "c"].map((id) => anObject({ id })) });
    const store = new ObjectListStore();
    await store.load();
    return store;
  };
  const ids = (store: ObjectListStore) => store.getState().objects.map((object) => object.id);

  it("asks for plans only when the caller wants them", async () => {
    const store = await loaded();
    await store.load({ withBlueprints: true });
    const [plain, withPlans] = api.calls("GET /objects");
    expect(plain.query.has("include")).toBe(false);
    expect(withPlans.query.get("include")).toBe("sceneBlueprint");
  });

  it("rearranges only after the server stored the complete new order", async () => {
    const store = await loaded();
    const answer = deferred<{ status: number }>();
    api.on("PUT /objects/order", () => answer.promise);
    const saving = store.move("c", -1);
    await vi.waitFor(() => expect(api.calls("PUT /objects/order")).toHaveLength(1));
    expect(ids(store)).toEqual(["a", "b", "c"]);
    expect(api.calls("PUT /objects/order")[0].body).toEqual({ ids: ["a", "c", "b"] });
    answer.resolve({ status: 204 });
    expect(await saving).toBe(true);
    expect(ids(store)).toEqual(["a", "c", "b"]);
  });

  it("keeps the order on screen when the server refuses", async () => {
    const store = await loaded();
    api.on("PUT /objects/order", { status: 500, body: { error: "db" } });
    expect(await store.drop("a", "c", true)).toBe(false);
    expect(ids(store)).toEqual(["a", "b", "c"]);
    expect(store.getState().orderError).toBe("Не удалось сохранить порядок объектов.");
  });

  it("sends nothing for a move past the first position", async () => {
    const store = await loaded();
    expect(await store.move("a", -1)).toBe(false);
    expect(api.calls("PUT /objects/order")).toHaveLength(0);
  });

  it("ignores the answer of an older load and keeps data after a failed reload", async () => {
    const slow = deferred<{ status: number; body: unknown }>();
    api.on(
      "GET /objects",
      () => slow.promise,
      { status: 200, body: [anObject({ id: "new" })] },
      { status: 503, body: { error: "busy", message: "Сервер занят" } },
    );
    const store = new ObjectListStore();
    const older = store.load();
    await store.load();
    slow.resolve({ status: 200, body: [anObject({ id: "old" })] });
    await older;
    expect(ids(store)).toEqual(["new"]);
    await store.load();
    expect(ids(store)).toEqual(["new"]);
    expect(store.getState().error).toBe("Сервер занят");
  });
});

describe("ObjectLiftsStore", () => {
  let api: FakeApi;
  beforeEach(() => {
    api = installFakeApi();
    api.on("GET /objects/o1/lifts", { status: 200, body: ["x", "y", "z"].map((id) => aLift({ id })) });
  });
  afterEach(() => vi.unstubAllGlobals());

  const ids = (store: ObjectLiftsStore) => store.getState().lifts.map((lift) => lift.id);

  it("moves a lift at once and puts the old order back when the server refuses", async () => {
    const store = new ObjectLiftsStore("o1");
    await store.load();
    const answer = deferred<{ status: number; body?: unknown }>();
    api.on("PUT /objects/o1/lifts/order", () => answer.promise);
    const moving = store.moveNow("z", -1);
    expect(ids(store)).toEqual(["x", "z", "y"]);
    answer.resolve({ status: 400, body: { error: "ids_mismatch", message: "Список лифтов устарел" } });
    expect(await moving).toBe(false);
    expect(ids(store)).toEqual(["x", "y", "z"]);
    expect(store.getState().actionError).toBe("Список лифтов устарел");
  });

  it("falls back to the fixed text when the refusal has no message", async () => {
    const store = new ObjectLiftsStore("o1");
    await store.load();
    api.on("PUT /objects/o1/lifts/order", { status: 502 });
    await store.moveNow("x", 1);
    expect(store.getState().actionError).toBe("Не удалось сохранить порядок лифтов.");
  });

  it("saves a new lift through the duplicate check and reports an empty answer", async () => {
    const store = new ObjectLiftsStore("o1");
    await store.load();
    api.on("POST /objects/o1/lifts", { status: 201, body: [] });
    const draft = { ...liftDraftFrom(null), factoryNumber: "555" };
    await expect(store.saveLift(null, draft, async () => true)).rejects.toThrow(
      "Лифт не добавлен. Повторите сохранение.",
    );
    await expect(store.saveLift(null, { ...draft, capacity: "4.5" }, async () => true)).rejects.toThrow(
      "Количество остановок и грузоподъемность должны быть целыми неотрицательными числами.",
    );
    expect(api.calls("POST /objects/o1/lifts")).toHaveLength(1);

    api.on("PATCH /lifts/y", { status: 200, body: aLift({ id: "y", location: "Правый" }) });
    await store.saveLift("y", { ...liftDraftFrom(aLift({ id: "y" })), location: " Правый " }, async () => false);
    expect(api.calls("PATCH /lifts/y")[0].body).toMatchObject({ location: "Правый", stopsCount: 0 });
    expect(store.getState().lifts[1].location).toBe("Правый");
  });
});

describe("the register's lists kept for offline use", () => {
  const objects = [anObject({ id: "o1" }), anObject({ id: "o2" })];
  const allLifts = [aLift({ id: "l1", objectId: "o1" }), aLift({ id: "l2", objectId: "o2" })];

  function setup(options: { saved?: boolean; online?: boolean; refuse?: boolean } = {}) {
    const { saved = true } = options;
    const entries = new Map<string, unknown>();
    const state = { online: options.online ?? true, refuse: options.refuse ?? false };
    const answer = <T>(value: T): Promise<T> => {
      if (state.refuse) return Promise.reject(new ApiError(403, "Недостаточно прав"));
      return state.online ? Promise.resolve(structuredClone(value)) : Promise.reject(offlineError());
    };
    const deps: RegisterCopyDeps = {
      accounts: { accountKey: () => "u1:c1", savedAccountKey: () => (saved ? "u1:c1" : null) },
      cache: {
        read: async (key) => entries.get(key),
        write: async (key, value) => void entries.set(key, structuredClone(value)),
      },
      api: {
        objects: () => answer(objects),
        lifts: (objectId) => answer(objectId ? allLifts.filter((l) => l.objectId === objectId) : allLifts),
      },
    };
    return { copy: new RegisterCopy(deps), entries, state };
  }
  const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("keeps the objects and every lift per account, and gives them back without the network", async () => {
    const { copy, entries, state } = setup();
    expect(await copy.objects()).toEqual(objects);
    await settled();
    expect(entries.get("u1:c1|objects")).toEqual(objects);
    expect(entries.get("u1:c1|lifts")).toEqual(allLifts);

    state.online = false;
    expect(await copy.objects()).toEqual(objects);
    expect(await copy.lifts("o2")).toEqual([allLifts[1]]);
  });

  it("an object's fresh lifts replace only its own kept ones", async () => {
    const { copy, entries } = setup();
    await copy.objects();
    await settled();
    entries.set("u1:c1|lifts", [aLift({ id: "old", objectId: "o1" }), allLifts[1]]);
    await copy.lifts("o1");
    await settled();
    expect(entries.get("u1:c1|lifts")).toEqual([allLifts[1], allLifts[0]]);
  });

  it.each<[string, { online?: boolean; refuse?: boolean }, string]>([
    ["without a kept answer the network failure stands", { online: false }, "Не удалось связаться"],
    ["a refusal of the server is not hidden by the kept answer", { refuse: true }, "Недостаточно прав"],
  ])("%s", async (_name, failure, message) => {
    const { copy, state } = setup();
    if (failure.refuse) {
      await copy.objects();
      await settled();
    }
    Object.assign(state, failure);
    await expect(copy.objects()).rejects.toThrow(message);
    await expect(copy.lifts("o1")).rejects.toThrow(message);
  });

  it("keeps nothing for an account that is not saved (support session)", async () => {
    const { copy, entries } = setup({ saved: false });
    await copy.objects();
    await copy.lifts("o1");
    await settled();
    expect(entries.size).toBe(0);
  });
});
