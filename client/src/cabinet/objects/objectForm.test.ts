import { describe, expect, it } from "vitest";
import {
  COORDINATES_INVALID,
  COUNTS_INVALID,
  buildCreateBody,
  buildUpdateBody,
  type ObjectDraft,
  type PickedSuggestion,
} from "./objectForm";

const house: PickedSuggestion = {
  value: "г Томск, ул Ленина, д 1",
  houseGuid: "g-1",
  lat: 56.48,
  lon: 84.95,
  qcGeo: 0,
};

describe("geodata of a new object", () => {
  it.each([
    ["no suggestion", null, "ул Ленина", {}],
    ["trusted house point", house, house.value, { houseGuid: "g-1", lat: 56.48, lon: 84.95, geoPrecision: 0 }],
    [
      "precision 1 is trusted",
      { ...house, qcGeo: 1 },
      house.value,
      { houseGuid: "g-1", lat: 56.48, lon: 84.95, geoPrecision: 1 },
    ],
    ["precision 2 keeps only the house", { ...house, qcGeo: 2 }, house.value, { houseGuid: "g-1" }],
    ["no point", { ...house, lat: null }, house.value, { houseGuid: "g-1" }],
    ["street without house", { value: "г Томск, ул Ленина" }, "г Томск, ул Ленина", { houseGuid: null }],
    ["address edited after picking", house, house.value + " корп 2", {}],
  ])("%s", (_name, picked, address, geodata) => {
    expect(buildCreateBody(" Дом ", address, picked)).toEqual({ title: "Дом", address: address.trim(), ...geodata });
  });
});

const draft = (overrides: Partial<ObjectDraft> = {}): ObjectDraft => ({
  title: "Дом",
  address: "",
  buildingsCount: "",
  entrancesCount: "",
  lat: "",
  lon: "",
  cityId: "",
  districtId: null,
  ...overrides,
});

describe("object update", () => {
  it("reads a decimal comma and sends empty values as null or 0", () => {
    expect(buildUpdateBody(draft({ lat: "55,75", lon: "37.62", buildingsCount: "2", address: "  " }), null)).toEqual({
      ok: true,
      body: {
        title: "Дом",
        address: null,
        lat: 55.75,
        lon: 37.62,
        buildingsCount: 2,
        entrancesCount: 0,
        cityId: null,
        districtId: null,
      },
    });
  });

  it.each([
    ["latitude without longitude", { lat: "55.7" }, COORDINATES_INVALID],
    ["latitude beyond 90", { lat: "91", lon: "10" }, COORDINATES_INVALID],
    ["longitude beyond 180", { lat: "10", lon: "-180.5" }, COORDINATES_INVALID],
    ["text as coordinate", { lat: "abc", lon: "10" }, COORDINATES_INVALID],
    ["fractional entrances", { entrancesCount: "1.5" }, COUNTS_INVALID],
    ["negative buildings", { buildingsCount: "-1" }, COUNTS_INVALID],
  ])("refuses %s", (_name, overrides, message) => {
    expect(buildUpdateBody(draft(overrides), null)).toEqual({ ok: false, message });
  });

  it("refuses an empty title without a message (the save button stays disabled)", () => {
    expect(buildUpdateBody(draft({ title: "   " }), null)).toEqual({ ok: false, message: "" });
  });

  it("sends the precision only while the saved point is the suggestion's", () => {
    const picked = { ...house, qcGeo: 3 };
    const same = buildUpdateBody(draft({ address: house.value, lat: "56.48", lon: "84.95" }), picked);
    expect(same.ok && same.body).toMatchObject({ houseGuid: "g-1", geoPrecision: 3 });
    const moved = buildUpdateBody(draft({ address: house.value, lat: "56.49", lon: "84.95" }), picked);
    expect(moved.ok && moved.body).toMatchObject({ houseGuid: "g-1" });
    expect(moved.ok && "geoPrecision" in moved.body).toBe(false);
  });
});
