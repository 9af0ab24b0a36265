// The theme the appearance document asks for: `night.forced` → dark; `night.auto.mode`
// "disabled" → light; "scheduled" → dark inside the night window; anything else → the system's
// preference. The night window runs from `from` to `to` (minutes after midnight, wrapping over
// midnight), or from today's sunset to sunrise at `lat`/`lon` unless `sun` is false.
import { isPlainObject, type AppearanceDocument } from "./merge";
import { sunTimes } from "./sun";

export type Theme = "light" | "dark";

export const DEFAULT_NIGHT_FROM = 1_320;
export const DEFAULT_NIGHT_TO = 540;

export interface NightWindow {
  from: number;
  to: number;
}

function minutes(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** Whether `minute` (after midnight) lies inside [from, to), wrapping when from is later than to. */
export function insideWindow(minute: number, window: NightWindow): boolean {
  const { from, to } = window;
  if (from === to) return false;
  return from < to ? minute >= from && minute < to : minute >= from || minute < to;
}

function autoOf(document: AppearanceDocument): Record<string, unknown> {
  const night = document.night;
  const auto = isPlainObject(night) ? night.auto : undefined;
  return isPlainObject(auto) ? auto : {};
}

/** Tonight's window at the moment `now` (its local day and offset). */
export function nightWindow(document: AppearanceDocument, now: Date): NightWindow {
  const auto = autoOf(document);
  const fixed = { from: minutes(auto.from, DEFAULT_NIGHT_FROM), to: minutes(auto.to, DEFAULT_NIGHT_TO) };
  const { lat, lon } = auto;
  if (auto.sun === false || typeof lat !== "number" || typeof lon !== "number") return fixed;
  if (!Number.isFinite(lat) || !Number.isFinite(lon)) return fixed;
  const sun = sunTimes(
    { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() },
    lat,
    lon,
    -now.getTimezoneOffset(),
  );
  return sun ? { from: sun.sunset, to: sun.sunrise } : fixed;
}

export function themeFor(document: AppearanceDocument, now: Date, systemDark: boolean): Theme {
  const night = document.night;
  if (isPlainObject(night) && night.forced === true) return "dark";
  const mode = autoOf(document).mode;
  if (mode === "disabled") return "light";
  if (mode === "scheduled") {
    const minute = now.getHours() * 60 + now.getMinutes();
    return insideWindow(minute, nightWindow(document, now)) ? "dark" : "light";
  }
  return systemDark ? "dark" : "light";
}
