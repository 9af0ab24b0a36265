// District areas from the map and the district a point lies in: even-odd ray casting on
// [longitude, latitude], holes excluded, the first area in answer order wins; names are matched
// to the company's list trimmed and without regard to case.
import type { GeoFeatureCollection } from "../api";
import type { District } from "../model";

type Position = readonly [number, number];
type Ring = readonly Position[];
/** Outline first, then holes. */
type Polygon = readonly Ring[];

export interface DistrictArea {
  name: string;
  polygons: Polygon[];
  color?: string;
}

function isPosition(value: unknown): value is Position {
  return Array.isArray(value) && value.length >= 2 && Number.isFinite(value[0]) && Number.isFinite(value[1]);
}

function readPolygon(value: unknown): Polygon | null {
  if (!Array.isArray(value)) return null;
  const rings = value.filter((ring): ring is Position[] => Array.isArray(ring) && ring.every(isPosition));
  return rings.length > 0 ? rings : null;
}

export function districtAreas(collection: GeoFeatureCollection | null | undefined): DistrictArea[] {
  const areas: DistrictArea[] = [];
  for (const feature of collection?.features ?? []) {
    const props = (feature?.properties ?? {}) as Record<string, unknown>;
    const raw = typeof props.Name === "string" && props.Name.trim() ? props.Name : props.name;
    const name = typeof raw === "string" ? raw.trim() : "";
    const geometry = feature?.geometry;
    if (!name || !geometry) continue;
    let polygons: Polygon[] = [];
    if (geometry.type === "Polygon") {
      const polygon = readPolygon(geometry.coordinates);
      if (polygon) polygons = [polygon];
    } else if (geometry.type === "MultiPolygon" && Array.isArray(geometry.coordinates)) {
      polygons = geometry.coordinates.map(readPolygon).filter((p): p is Polygon => p !== null);
    } else continue;
    if (polygons.length === 0) continue;
    const area: DistrictArea = { name, polygons };
    if (typeof props.color === "string") area.color = props.color;
    areas.push(area);
  }
  return areas;
}

export function ringContains(ring: Ring, lon: number, lat: number): boolean {
  let inside = false;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    const [xi, yi] = ring[i];
    const [xj, yj] = ring[j];
    if (yi > lat !== yj > lat && lon < ((xj - xi) * (lat - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

export function polygonContains(polygon: Polygon, lon: number, lat: number): boolean {
  const [outline, ...holes] = polygon;
  return !!outline && ringContains(outline, lon, lat) && !holes.some((hole) => ringContains(hole, lon, lat));
}

/** The first area, in answer order, that contains the point. */
export function areaAt(areas: readonly DistrictArea[], lat: number, lon: number): DistrictArea | null {
  return areas.find((area) => area.polygons.some((p) => polygonContains(p, lon, lat))) ?? null;
}

function key(name: string): string {
  return name.trim().toLocaleLowerCase("ru-RU");
}

export function districtNamed(districts: readonly District[], name: string): District | null {
  return districts.find((d) => key(d.name) === key(name)) ?? null;
}

export type DistrictNote = { kind: "unknown"; name: string } | { kind: "other"; name: string } | null;

export interface DistrictVerdict {
  /** The district to choose now, when the rule picks one. */
  choose: string | null;
  note: DistrictNote;
}

/**
 * What the coordinates say about the district: chosen only after the user changed the
 * coordinates and only while none is chosen; a chosen district is never replaced.
 */
export function districtVerdict(input: {
  areas: readonly DistrictArea[];
  districts: readonly District[];
  lat: number | null;
  lon: number | null;
  chosenId: string | null;
  userChanged: boolean;
}): DistrictVerdict {
  const { lat, lon } = input;
  if (lat === null || lon === null || !Number.isFinite(lat) || !Number.isFinite(lon))
    return { choose: null, note: null };
  const area = areaAt(input.areas, lat, lon);
  if (!area) return { choose: null, note: null };
  const known = districtNamed(input.districts, area.name);
  if (!known) return { choose: null, note: { kind: "unknown", name: area.name } };
  if (!input.chosenId) return { choose: input.userChanged ? known.id : null, note: null };
  return { choose: null, note: known.id === input.chosenId ? null : { kind: "other", name: area.name } };
}
