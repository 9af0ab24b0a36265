// What an object create or update sends: the typed fields checked, and the geodata of the last
// picked address suggestion added only while the address still says what was picked.
import type { ObjectCreateBody, ObjectUpdateBody } from "./api";
import { isEmptyOrDigits, wholeOrZero } from "./model";

/** The last address suggestion the user picked in the address field. */
export interface PickedSuggestion {
  value: string;
  houseGuid?: string | null;
  lat?: number | null;
  lon?: number | null;
  qcGeo?: number | null;
}

function isNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** The suggestion counts only while the address text equals its value. */
export function activeSuggestion(
  address: string,
  picked: PickedSuggestion | null | undefined,
): PickedSuggestion | null {
  return picked && picked.value === address ? picked : null;
}

function trustedPoint(picked: PickedSuggestion): { lat: number; lon: number; qcGeo: number } | null {
  if (!isNumber(picked.lat) || !isNumber(picked.lon) || !isNumber(picked.qcGeo)) return null;
  return picked.qcGeo <= 1 ? { lat: picked.lat, lon: picked.lon, qcGeo: picked.qcGeo } : null;
}

export function buildCreateBody(
  title: string,
  address: string,
  picked: PickedSuggestion | null | undefined,
): ObjectCreateBody {
  const addressText = address.trim();
  const body: ObjectCreateBody = { title: title.trim(), address: addressText === "" ? null : addressText };
  const suggestion = activeSuggestion(address, picked);
  if (suggestion) {
    body.houseGuid = suggestion.houseGuid ?? null;
    const point = trustedPoint(suggestion);
    if (point) {
      body.lat = point.lat;
      body.lon = point.lon;
      body.geoPrecision = point.qcGeo;
    }
  }
  return body;
}

/** The object form as typed. */
export interface ObjectDraft {
  title: string;
  address: string;
  buildingsCount: string;
  entrancesCount: string;
  lat: string;
  lon: string;
  cityId: string | null;
  districtId: string | null;
}

export const COUNTS_INVALID = "Количество корпусов и подъездов должно быть целым неотрицательным числом.";
export const COORDINATES_INVALID = "Укажите широту от −90 до 90 и долготу от −180 до 180 или очистите обе координаты.";

/** A coordinate with a decimal comma accepted; empty is null, unreadable is NaN. */
export function parseCoordinate(text: string): number | null {
  const value = text.trim().replace(",", ".");
  if (value === "") return null;
  if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(value)) return Number.NaN;
  return Number(value);
}

export function canSaveObject(draft: Pick<ObjectDraft, "title">): boolean {
  return draft.title.trim() !== "";
}

export type ObjectUpdatePlan = { ok: true; body: ObjectUpdateBody } | { ok: false; message: string };

export function buildUpdateBody(draft: ObjectDraft, picked: PickedSuggestion | null | undefined): ObjectUpdatePlan {
  const title = draft.title.trim();
  if (!title) return { ok: false, message: "" };
  if (!isEmptyOrDigits(draft.buildingsCount) || !isEmptyOrDigits(draft.entrancesCount)) {
    return { ok: false, message: COUNTS_INVALID };
  }
  const lat = parseCoordinate(draft.lat);
  const lon = parseCoordinate(draft.lon);
  const bothEmpty = lat === null && lon === null;
  const bothValid =
    lat !== null &&
    lon !== null &&
    !Number.isNaN(lat) &&
    !Number.isNaN(lon) &&
    Math.abs(lat) <= 90 &&
    Math.abs(lon) <= 180;
  if (!bothEmpty && !bothValid) return { ok: false, message: COORDINATES_INVALID };

  const address = draft.address.trim();
  const body: ObjectUpdateBody = {
    title,
    address: address === "" ? null : address,
    lat,
    lon,
    buildingsCount: wholeOrZero(draft.buildingsCount),
    entrancesCount: wholeOrZero(draft.entrancesCount),
    cityId: draft.cityId ? draft.cityId : null,
    districtId: draft.districtId ? draft.districtId : null,
  };
  const suggestion = activeSuggestion(draft.address, picked);
  if (suggestion) {
    body.houseGuid = suggestion.houseGuid ?? null;
    const { lat: pickedLat, lon: pickedLon, qcGeo } = suggestion;
    if (isNumber(qcGeo) && pickedLat === lat && pickedLon === lon && lat !== null) {
      body.geoPrecision = qcGeo;
    }
  }
  return { ok: true, body };
}
