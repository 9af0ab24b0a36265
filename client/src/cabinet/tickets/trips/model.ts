// Texts of the yard entry: where its point comes from, and what the route does with it.
import type { AccessPoint } from "./api";

export const ACCESS_TOO_FAR = "Въезд должен быть не дальше 500 м от дома.";
export const ACCESS_SAVE_FAILED = "Не удалось сохранить въезд.";
export const ACCESS_LOAD_FAILED = "Не удалось загрузить въезд.";
export const ACCESS_NO_HOUSE = "Для размещения въезда укажите координаты дома.";

export function hasAccessPoint(
  point: AccessPoint | null | undefined,
): point is AccessPoint & { lat: number; lng: number } {
  return !!point && Number.isFinite(point.lat) && Number.isFinite(point.lng);
}

/** "выучена по 21 выезду", "выучена по 11 выездам", "по карте", "задана вручную", … */
export function accessSourceText(point: Pick<AccessPoint, "source" | "arrivals">): string {
  switch (point.source) {
    case "manual":
      return "задана вручную";
    case "located":
      return "по карте";
    case "learned": {
      const n = Math.max(0, Math.trunc(point.arrivals ?? 0));
      if (n === 0) return "выучена по выездам";
      return n % 10 === 1 && n % 100 !== 11 ? `выучена по ${n} выезду` : `выучена по ${n} выездам`;
    }
    default:
      return "не задана";
  }
}

export function accessNote(point: AccessPoint): string {
  const tail = hasAccessPoint(point)
    ? "Маршрут заканчивается у маркера «Въезд»."
    : "Маршрут ведет к ближайшей улице. Укажите въезд на карте.";
  return `Точка въезда: ${accessSourceText(point)}. ${tail}`;
}
