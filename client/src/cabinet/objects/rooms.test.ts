import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadPlaces, placeChoices } from "./places";
import { MachineRoomsStore, keySetBody, roomDraftFrom, uploadRoomPhoto } from "./rooms";
import { installFakeApi, type FakeApi } from "../../core/testing/fake_http";

const room = { id: "r1", label: "МП 1", kind: "machine", photos: [], lifts: [], address: "ул. Ленина, 1", keySets: [] };

describe("saving rooms and key sets", () => {
  let api: FakeApi;
  beforeEach(() => {
    api = installFakeApi();
    api
      .on("GET /objects/o1/machine-rooms", { status: 200, body: { records: [room] } })
      .on("GET /machine-rooms/r1", { status: 200, body: room });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("creates a room, stores an empty lift choice, then reloads the list and opens the room", async () => {
    api
      .on("POST /objects/o1/machine-rooms", { status: 201, body: room })
      .on("PUT /machine-rooms/r1/lifts", { status: 204 });
    const store = new MachineRoomsStore("o1");
    await store.saveRoom(null, { ...roomDraftFrom(null), label: " МП 1 ", floorLabel: "  " });
    expect(api.sent.map((request) => `${request.method} ${request.path}`)).toEqual([
      "POST /objects/o1/machine-rooms",
      "PUT /machine-rooms/r1/lifts",
      "GET /objects/o1/machine-rooms",
      "GET /machine-rooms/r1",
    ]);
    expect(api.sent[0].body).toEqual({
      label: "МП 1",
      kind: "machine",
      entrance: null,
      floorLabel: null,
      addressOverride: null,
      note: null,
      photos: [],
      liftIds: [],
    });
    expect(api.sent[1].body).toEqual({ liftIds: [] });
    expect(store.getState().openRoom?.id).toBe("r1");
    expect(store.getState().rooms).toHaveLength(1);
  });

  it("refuses an empty label and shows the server's message on failure", async () => {
    const store = new MachineRoomsStore("o1");
    await expect(store.saveRoom(null, roomDraftFrom(null))).rejects.toThrow("Укажите название помещения.");
    api.on("PATCH /machine-rooms/r1", {
      status: 422,
      body: { error: "validation_error", message: "Слишком длинное название" },
    });
    await expect(store.saveRoom("r1", { ...roomDraftFrom(null), label: "x" })).rejects.toThrow(
      "Слишком длинное название",
    );
    expect(api.calls("PUT /machine-rooms/r1/lifts")).toHaveLength(0);
  });

  it("creates a key set in the open room from the typed form", async () => {
    api.on("POST /machine-rooms/r1/key-sets", { status: 201, body: { id: "k1", label: "Основной" } });
    const store = new MachineRoomsStore("o1");
    await expect(
      store.saveKeySet(null, { label: " ", keysCount: "1", opens: "", storage: "", state: "active" }),
    ).rejects.toThrow("Укажите название комплекта.");
    await store.openRoomById("r1");
    await store.saveKeySet(null, {
      label: "Основной",
      keysCount: "0",
      opens: "МП, крыша , ,щит",
      storage: " Диспетчерская ",
      state: "lost",
    });
    expect(api.calls("POST /machine-rooms/r1/key-sets")[0].body).toEqual({
      label: "Основной",
      keysCount: 1,
      opens: ["МП", "крыша", "щит"],
      storage: "Диспетчерская",
      state: "lost",
    });
    expect(api.calls("GET /machine-rooms/r1")).toHaveLength(2);
  });

  it.each([
    [{ fileKey: "f" }, "f"],
    [{ key: "k" }, "k"],
    [{ url: "/files/u" }, "/files/u"],
  ])("keeps the key of a room photo answer %o", async (answer, key) => {
    expect(await uploadRoomPhoto(new File(["x"], "p.jpg"), async () => answer)).toBe(key);
  });

  it("refuses a photo answer without a key", async () => {
    await expect(uploadRoomPhoto(new File(["x"], "p.jpg"), async () => ({}))).rejects.toThrow(
      "Не удалось загрузить фото. Повторите.",
    );
  });

  it("takes at least one key", () => {
    expect(keySetBody({ label: "a", keysCount: "3", opens: "", storage: "", state: "active" }).keysCount).toBe(3);
    expect(keySetBody({ label: "a", keysCount: "", opens: "", storage: "", state: "active" }).keysCount).toBe(1);
  });
});

describe("cities and districts", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("uses whichever list answered and keeps a stored id selectable", async () => {
    const api = installFakeApi();
    api.on("GET /cities", { status: 200, body: { cities: [{ id: "c1", name: "Томск" }] } });
    api.on("GET /districts", { status: 500 });
    const places = await loadPlaces();
    expect(places).toEqual({
      cities: [{ id: "c1", name: "Томск" }],
      districts: null,
      error: "Не удалось загрузить города или районы. Сохраненные значения сохранены.",
    });
    expect(placeChoices("district", places.districts, "d9")).toEqual([
      { value: null, label: "Без района" },
      { value: "d9", label: "Выбранный район" },
    ]);
    expect(placeChoices("city", places.cities, "c1").map((choice) => choice.label)).toEqual(["Без города", "Томск"]);
  });
});
