// Cities and districts for the object form: both lists are asked for together and whichever
// answered is used; the stored ids stay selectable when a list is missing them.
import { citiesApi, districtsApi } from "./api";
import { OBJECT_FAILURES } from "./errors";
import type { City, District } from "./model";

export interface PlaceLists {
  cities: City[] | null;
  districts: District[] | null;
  /** Set when either list failed. */
  error: string;
}

export async function loadPlaces(signal?: AbortSignal): Promise<PlaceLists> {
  const [cities, districts] = await Promise.allSettled([citiesApi.list(signal), districtsApi.list(signal)]);
  const failed = cities.status === "rejected" || districts.status === "rejected";
  return {
    cities: cities.status === "fulfilled" ? cities.value : null,
    districts: districts.status === "fulfilled" ? districts.value : null,
    error: failed ? OBJECT_FAILURES.citiesDistricts : "",
  };
}

export interface PlaceChoice {
  value: string | null;
  label: string;
}

/**
 * The choices of a city or district select: none, the stored value when the list lacks it,
 * then the loaded entries.
 */
export function placeChoices(
  kind: "city" | "district",
  entries: ReadonlyArray<{ id: string; name: string }> | null,
  storedId: string | null,
): PlaceChoice[] {
  const choices: PlaceChoice[] = [{ value: null, label: kind === "city" ? "Без города" : "Без района" }];
  const list = entries ?? [];
  if (storedId && !list.some((entry) => entry.id === storedId)) {
    choices.push({ value: storedId, label: kind === "city" ? "Выбранный город" : "Выбранный район" });
  }
  for (const entry of list) choices.push({ value: entry.id, label: entry.name });
  return choices;
}
