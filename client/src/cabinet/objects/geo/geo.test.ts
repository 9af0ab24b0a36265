import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AddressSuggestion, GeoFeatureCollection } from "../api";
import { buildCreateBody } from "../objectForm";
import { areaAt, districtAreas, districtNamed, districtVerdict } from "./districts";
import { AddressSuggester, SUGGEST_DELAY_MS, moveHighlight, pickText } from "./suggest";
import { hitLine, markerText, validPoint } from "./coordinates";

const square = (x0: number, y0: number, x1: number, y1: number) => [
  [x0, y0],
  [x1, y0],
  [x1, y1],
  [x0, y1],
  [x0, y0],
];

const collection: GeoFeatureCollection = {
  type: "FeatureCollection",
  features: [
    // A ring-shaped district: its hole is the centre.
    {
      type: "Feature",
      properties: { name: "Кольцо" },
      geometry: { type: "Polygon", coordinates: [square(0, 0, 10, 10), square(4, 4, 6, 6)] },
    },
    {
      type: "Feature",
      properties: { Name: " Центр " },
      geometry: { type: "Polygon", coordinates: [square(3, 3, 7, 7)] },
    },
    {
      type: "Feature",
      properties: { name: "Острова", color: "#f00" },
      geometry: { type: "MultiPolygon", coordinates: [[square(20, 0, 21, 1)], [square(30, 0, 31, 1)]] },
    },
    { type: "Feature", properties: { name: "" }, geometry: { type: "Polygon", coordinates: [square(50, 50, 60, 60)] } },
    { type: "Feature", properties: { name: "Точка" }, geometry: { type: "Point", coordinates: [1, 1] } },
  ],
};

describe("district areas", () => {
  const areas = districtAreas(collection);

  it("keeps named polygons and multipolygons only", () => {
    expect(areas.map((a) => a.name)).toEqual(["Кольцо", "Центр", "Острова"]);
    expect(areas[2].color).toBe("#f00");
  });

  it.each([
    ["inside the outline", 1, 1, "Кольцо"],
    ["inside the hole: the next area in answer order", 5, 5, "Центр"],
    ["in the overlap outside the hole: the first area", 3.5, 3.5, "Кольцо"],
    ["second part of a multipolygon", 30.5, 0.5, "Острова"],
    ["between the parts", 25, 0.5, null],
    ["past the outline", 10.5, 5, null],
    // Half-open edges: of two areas sharing an edge, only one claims a point on it.
    ["on the west edge", 0, 5, "Кольцо"],
    ["on the east edge", 10, 5, null],
  ])("%s", (_name, lon, lat, expected) => {
    expect(areaAt(areas, lat, lon)?.name ?? null).toBe(expected);
  });

  it("matches names trimmed and regardless of case", () => {
    expect(districtNamed([{ id: "d1", name: " Центральный " }], "ЦЕНТРАЛЬНЫЙ ")?.id).toBe("d1");
  });

  const districts = [
    { id: "ring", name: "кольцо" },
    { id: "other", name: "Другой" },
  ];
  it.each([
    ["chosen after a user change while none is chosen", null, true, "ring", null],
    ["not chosen without a user change", null, false, null, null],
    [
      "a chosen district is never replaced, the other one is noted",
      "other",
      true,
      null,
      { kind: "other", name: "Кольцо" },
    ],
    ["the same district: no note", "ring", true, null, null],
  ])("%s", (_name, chosenId, userChanged, choose, note) => {
    expect(districtVerdict({ areas, districts, lat: 1, lon: 1, chosenId, userChanged })).toEqual({ choose, note });
  });

  it("an area missing from the list is noted, never chosen", () => {
    expect(districtVerdict({ areas, districts: [], lat: 1, lon: 1, chosenId: null, userChanged: true })).toEqual({
      choose: null,
      note: { kind: "unknown", name: "Кольцо" },
    });
  });
});

describe("address suggestions", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks 200 ms after the last change and shows only the latest answer", async () => {
    const answers: Array<(list: AddressSuggestion[]) => void> = [];
    const fetch = vi.fn(() => new Promise<AddressSuggestion[]>((resolve) => answers.push(resolve)));
    const shown: string[][] = [];
    const s = new AddressSuggester(fetch, (items) => shown.push(items.map((i) => i.value)));
    s.changed("Лени", null);
    vi.advanceTimersByTime(SUGGEST_DELAY_MS - 1);
    s.changed("Ленин", null);
    vi.advanceTimersByTime(SUGGEST_DELAY_MS - 1);
    expect(fetch).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fetch).toHaveBeenCalledTimes(1);
    s.changed("Ленина", null);
    vi.advanceTimersByTime(SUGGEST_DELAY_MS);
    expect(fetch).toHaveBeenCalledTimes(2);
    answers[1]([{ value: "new" }]);
    answers[0]([{ value: "old" }]);
    await vi.runAllTimersAsync();
    expect(shown).toEqual([["new"]]);
  });

  it.each([
    ["short text", "Ле", null],
    ["the picked suggestion again", "г Томск, ул Учебная, д 7", "г Томск, ул Учебная, д 7"],
  ])("%s clears the list without asking", (_name, text, picked) => {
    const fetch = vi.fn(() => Promise.resolve([]));
    const shown: number[] = [];
    new AddressSuggester(fetch, (items) => shown.push(items.length)).changed(text, picked);
    vi.advanceTimersByTime(1000);
    expect(fetch).not.toHaveBeenCalled();
    expect(shown).toEqual([0]);
  });

  it("a failed answer empties the list", async () => {
    const shown: number[] = [];
    new AddressSuggester(
      () => Promise.reject(new Error("x")),
      (items) => shown.push(items.length),
    ).changed("Ленина", null);
    await vi.runAllTimersAsync();
    expect(shown).toEqual([0]);
  });

  it("a street keeps the list open for the house, a house closes it; arrows cycle", () => {
    expect(pickText({ value: "г Томск, ул Учебная" })).toEqual({ text: "г Томск, ул Учебная, ", house: false });
    expect(pickText({ value: "г Томск, ул Учебная, д 7", houseGuid: "g" })).toEqual({
      text: "г Томск, ул Учебная, д 7",
      house: true,
    });
    expect([
      moveHighlight(-1, 3, 1),
      moveHighlight(2, 3, 1),
      moveHighlight(0, 3, -1),
      moveHighlight(-1, 3, -1),
    ]).toEqual([0, 0, 2, 2]);
  });
});

describe("create body from a picked house", () => {
  const house = { value: "г Томск, ул Учебная, д 7", houseGuid: "g-7", lat: 56.45, lon: 84.96 };
  it.each([
    [
      "precision 0: the point goes along",
      { ...house, qcGeo: 0 },
      house.value,
      { houseGuid: "g-7", lat: 56.45, lon: 84.96, geoPrecision: 0 },
    ],
    ["precision 2: the house code only", { ...house, qcGeo: 2 }, house.value, { houseGuid: "g-7" }],
    ["the address edited after picking: nothing", { ...house, qcGeo: 0 }, house.value + "А", {}],
  ])("%s", (_name, picked, address, geo) => {
    expect(buildCreateBody(" Учебная, 7 ", address, picked)).toEqual({
      title: "Учебная, 7",
      address: address.trim(),
      ...geo,
    });
  });
});

describe("coordinates", () => {
  it.each([
    ["55,75", "37.62", { lat: 55.75, lon: 37.62 }],
    ["91", "0", null],
    ["55.75", "", null],
  ])("%s / %s", (lat, lon, expected) => expect(validPoint(lat, lon)).toEqual(expected));

  it("a marker writes 6 decimals, a hit shows 4", () => {
    expect(markerText(56.48461234)).toBe("56.484612");
    expect(hitLine({ lat: 56.484612, lon: 84.94 })).toBe("56.4846, 84.9400");
  });
});
