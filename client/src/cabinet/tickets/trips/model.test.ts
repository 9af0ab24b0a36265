import { describe, expect, it } from "vitest";
import { accessNote, accessSourceText } from "./model";

describe("yard entry texts", () => {
  it.each([
    [0, "выучена по выездам"],
    [1, "выучена по 1 выезду"],
    [11, "выучена по 11 выездам"],
    [21, "выучена по 21 выезду"],
    [5, "выучена по 5 выездам"],
  ])("learned from %i trips", (arrivals, text) => {
    expect(accessSourceText({ source: "learned", arrivals })).toBe(text);
  });

  it.each([
    ["manual", "задана вручную"],
    ["located", "по карте"],
    ["none", "не задана"],
  ])("%s", (source, text) => expect(accessSourceText({ source })).toBe(text));

  it("the note says where the route ends", () => {
    expect(accessNote({ source: "manual", lat: 1, lng: 2 })).toBe(
      "Точка въезда: задана вручную. Маршрут заканчивается у маркера «Въезд».",
    );
    expect(accessNote({ source: "none" })).toBe(
      "Точка въезда: не задана. Маршрут ведет к ближайшей улице. Укажите въезд на карте.",
    );
  });
});
