// The coordinates of the object form: both valid or neither, and the texts of geocoding.
import { parseCoordinate } from "../objectForm";

export const NOTICE_MS = 6000;
export const GEOCODE_NONE = "Координаты по этому адресу не найдены.";
export const GEOCODER_DOWN = "Геокодер недоступен.";

export function validPoint(latText: string, lonText: string): { lat: number; lon: number } | null {
  const lat = parseCoordinate(latText);
  const lon = parseCoordinate(lonText);
  if (lat === null || lon === null || Number.isNaN(lat) || Number.isNaN(lon)) return null;
  return Math.abs(lat) <= 90 && Math.abs(lon) <= 180 ? { lat, lon } : null;
}

/** A marker's drop written into the fields: 6 decimals. */
export function markerText(value: number): string {
  return value.toFixed(6);
}

/** A geocoder hit in the "Выберите точку" list: 4 decimals. */
export function hitLine(hit: { lat: number; lon: number }): string {
  return `${hit.lat.toFixed(4)}, ${hit.lon.toFixed(4)}`;
}

export function geocodeButtonText(busy: boolean, hasPoint: boolean): string {
  if (busy) return "Поиск…";
  return hasPoint ? "Пересчитать по адресу" : "Определить по адресу";
}
