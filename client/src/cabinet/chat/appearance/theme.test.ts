import { describe, expect, it } from "vitest";
import { sunTimes } from "./sun";
import { nightWindow, themeFor } from "./theme";

// A local moment of the test's time zone (vitest runs under TZ as set by its environment).
const at = (hh: number, mm: number, day = "2027-01-15") => {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(y, m - 1, d, hh, mm);
};
const scheduled = { night: { auto: { mode: "scheduled", from: 1320, to: 540 } } };

describe("the theme the document asks for", () => {
  it.each([
    { time: [22, 0], theme: "dark" },
    { time: [23, 30], theme: "dark" },
    { time: [0, 0], theme: "dark" },
    { time: [8, 59], theme: "dark" },
    { time: [9, 0], theme: "light" },
    { time: [12, 0], theme: "light" },
    { time: [21, 59], theme: "light" },
  ])("scheduled 1320–540 at $time is $theme", ({ time, theme }) => {
    expect(themeFor(scheduled, at(time[0], time[1]), false)).toBe(theme);
  });

  it("a window that does not wrap is dark only inside it", () => {
    const doc = { night: { auto: { mode: "scheduled", from: 60, to: 300 } } };
    expect(themeFor(doc, at(0, 59), false)).toBe("light");
    expect(themeFor(doc, at(1, 0), false)).toBe("dark");
    expect(themeFor(doc, at(5, 0), false)).toBe("light");
  });

  it("uses 1320 and 540 when from and to are missing", () => {
    const doc = { night: { auto: { mode: "scheduled" } } };
    expect(themeFor(doc, at(22, 0), false)).toBe("dark");
    expect(themeFor(doc, at(9, 0), true)).toBe("light");
  });

  it.each([
    {
      name: "forced is dark at noon and against the system",
      doc: { night: { forced: true } },
      system: false,
      theme: "dark",
    },
    {
      name: "forced wins over disabled",
      doc: { night: { forced: true, auto: { mode: "disabled" } } },
      system: false,
      theme: "dark",
    },
    {
      name: "disabled is light against a dark system",
      doc: { night: { auto: { mode: "disabled" } } },
      system: true,
      theme: "light",
    },
    {
      name: "automatic follows a dark system",
      doc: { night: { auto: { mode: "automatic" } } },
      system: true,
      theme: "dark",
    },
    { name: "nothing set follows a light system", doc: {}, system: false, theme: "light" },
    { name: "forced false is not forced", doc: { night: { forced: false } }, system: true, theme: "dark" },
  ])("$name", ({ doc, system, theme }) => {
    expect(themeFor(doc, at(12, 0), system)).toBe(theme);
  });
});

// Reference values from the USNO "Almanac for Computers" sunrise algorithm (a derivation apart
// from NOAA's equations, worked out on its own); the two agree within two minutes, and the
// Moscow and London values are the published ones (03:44/21:18, 08:04/15:53).
describe("sunrise and sunset", () => {
  const hm = (text: string) => Number(text.slice(0, 2)) * 60 + Number(text.slice(3));
  it.each([
    { place: "Moscow", date: [2027, 6, 21], lat: 55.7558, lon: 37.6173, offset: 180, rise: "03:44", set: "21:18" },
    { place: "Moscow", date: [2027, 12, 21], lat: 55.7558, lon: 37.6173, offset: 180, rise: "08:57", set: "15:58" },
    { place: "London", date: [2027, 12, 21], lat: 51.5074, lon: -0.1278, offset: 0, rise: "08:04", set: "15:53" },
    { place: "London", date: [2027, 3, 20], lat: 51.5074, lon: -0.1278, offset: 0, rise: "06:04", set: "18:13" },
    { place: "Novosibirsk", date: [2027, 1, 15], lat: 55.0302, lon: 82.9204, offset: 420, rise: "09:45", set: "17:31" },
    { place: "Sydney", date: [2027, 1, 1], lat: -33.8688, lon: 151.2093, offset: 660, rise: "05:47", set: "20:09" },
    { place: "Quito", date: [2027, 9, 23], lat: -0.1807, lon: -78.4678, offset: -300, rise: "06:03", set: "18:10" },
    {
      place: "Petropavlovsk (29 February)",
      date: [2028, 2, 29],
      lat: 53.0245,
      lon: 158.6433,
      offset: 720,
      rise: "08:15",
      set: "19:02",
    },
  ])("$place on $date", ({ date, lat, lon, offset, rise, set }) => {
    const sun = sunTimes({ year: date[0], month: date[1], day: date[2] }, lat, lon, offset);
    expect(sun).not.toBeNull();
    expect(Math.abs(sun!.sunrise - hm(rise))).toBeLessThanOrEqual(2);
    expect(Math.abs(sun!.sunset - hm(set))).toBeLessThanOrEqual(2);
  });

  it.each([
    { name: "polar day", date: { year: 2027, month: 6, day: 21 } },
    { name: "polar night", date: { year: 2027, month: 12, day: 21 } },
  ])("Murmansk has no sunrise or sunset at $name", ({ date }) => {
    expect(sunTimes(date, 68.9585, 33.0827, 180)).toBeNull();
  });

  it("turns the window into sunset to sunrise, and keeps the fixed one on a polar day", () => {
    const auto = { mode: "scheduled", from: 1320, to: 540, lat: 55.7558, lon: 37.6173 };
    const summer = new Date(2027, 5, 21, 12, 0);
    const offset = -summer.getTimezoneOffset();
    const expected = sunTimes({ year: 2027, month: 6, day: 21 }, 55.7558, 37.6173, offset)!;
    expect(nightWindow({ night: { auto } }, summer)).toEqual({ from: expected.sunset, to: expected.sunrise });
    expect(nightWindow({ night: { auto: { ...auto, sun: false } } }, summer)).toEqual({ from: 1320, to: 540 });
    expect(nightWindow({ night: { auto: { ...auto, lat: 68.9585, lon: 33.0827 } } }, summer)).toEqual({
      from: 1320,
      to: 540,
    });
    expect(nightWindow({ night: { auto: { ...auto, lat: "55" } } }, summer)).toEqual({ from: 1320, to: 540 });
  });
});
