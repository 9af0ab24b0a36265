import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../core/api";
import { districtsApi, liftsApi, machineRoomsApi, objectsApi, whileMapDataIsBusy } from "./api";
import { installFakeApi, type FakeApi } from "../../core/testing/fake_http";
import { aLift } from "./testing/records";

describe("register calls", () => {
  let api: FakeApi;
  beforeEach(() => {
    api = installFakeApi();
  });
  afterEach(() => vi.unstubAllGlobals());

  it("finds one lift through its object's list, or none", async () => {
    api.on("GET /objects/o%201/lifts", { status: 200, body: [aLift({ id: "a" }), aLift({ id: "b" })] });
    expect((await liftsApi.get("b", "o 1"))?.id).toBe("b");
    expect(await liftsApi.get("zzz", "o 1")).toBeNull();
  });

  it("asks for one object's lifts only when an object is given", async () => {
    api.on("GET /lifts", { status: 200, body: [] });
    await liftsApi.list();
    await liftsApi.list("o1");
    const [all, one] = api.calls("GET /lifts");
    expect([...all.query.keys()]).toEqual([]);
    expect(one.query.get("objectId")).toBe("o1");
  });

  it("reads wrapped lists and counts a missing list as empty", async () => {
    api.on("GET /objects/o1/machine-rooms", { status: 200, body: {} });
    api.on("GET /districts", { status: 200, body: { districts: [{ id: "d", name: "Советский" }] } });
    expect(await machineRoomsApi.listByObject("o1")).toEqual([]);
    expect(await districtsApi.list()).toEqual([{ id: "d", name: "Советский" }]);
  });

  it("sends allowDuplicate only on the confirmed attempt and the complete order", async () => {
    api.on("POST /objects/o1/lifts", { status: 201, body: [] });
    api.on("PUT /objects/o1/lifts/order", { status: 204 });
    await objectsApi.addLifts("o1", []);
    await objectsApi.addLifts("o1", [], true);
    await objectsApi.reorderLifts("o1", ["b", "a"]);
    expect(api.calls("POST /objects/o1/lifts").map((call) => call.body)).toEqual([
      { lifts: [] },
      { lifts: [], allowDuplicate: true },
    ]);
    expect(api.calls("PUT /objects/o1/lifts/order")[0].body).toEqual({ ids: ["b", "a"] });
  });
});

describe("waiting for slow map data", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  const busy = () => new ApiError(503, "Данные карты готовятся", "busy");

  it("asks again every 3 s while the server is busy, then gives its answer", async () => {
    vi.useFakeTimers();
    const call = vi.fn().mockRejectedValueOnce(busy()).mockRejectedValueOnce(busy()).mockResolvedValue("map");
    const result = whileMapDataIsBusy(call, 60000);
    await vi.advanceTimersByTimeAsync(6000);
    expect(await result).toBe("map");
    expect(call).toHaveBeenCalledTimes(3);
  });

  it("ends with the 503 once the limit has passed, and other failures at once", async () => {
    vi.useFakeTimers();
    const always = vi.fn().mockRejectedValue(busy());
    const result = whileMapDataIsBusy(always, 60000).catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(63000);
    expect(((await result) as ApiError).status).toBe(503);
    expect(always.mock.calls.length).toBe(21);

    const broken = vi.fn().mockRejectedValue(new ApiError(500, "Ошибка запроса (500)"));
    await expect(whileMapDataIsBusy(broken, 60000)).rejects.toThrow("Ошибка запроса (500)");
    expect(broken).toHaveBeenCalledTimes(1);
  });

  it("ends with the last error after the current pause when cancelled", async () => {
    vi.useFakeTimers();
    const controller = new AbortController();
    const always = vi.fn().mockRejectedValue(busy());
    const result = whileMapDataIsBusy(always, 180000, controller.signal).catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(1000);
    controller.abort();
    await vi.advanceTimersByTimeAsync(2000);
    expect(((await result) as ApiError).status).toBe(503);
    expect(always).toHaveBeenCalledTimes(1);
  });
});
