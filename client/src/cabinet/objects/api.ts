// Calls of the register to the API server. Paths and field names are the wire contract the
// local server answers (see server/src/objects).
import { ApiError, apiClient } from "../../core/api";
import type {
  City,
  District,
  KeySet,
  KeySetState,
  Lift,
  LiftInput,
  MachineRoom,
  MachineRoomKind,
  PublicPortal,
  ServiceObject,
  VideoEntry,
} from "./model";

const seg = encodeURIComponent;

export interface ObjectCreateBody {
  title: string;
  address: string | null;
  houseGuid?: string | null;
  lat?: number;
  lon?: number;
  geoPrecision?: number;
  allowDuplicate?: true;
}

export interface ObjectUpdateBody {
  title?: string;
  address?: string | null;
  lat?: number | null;
  lon?: number | null;
  buildingsCount?: number;
  entrancesCount?: number;
  cityId?: string | null;
  districtId?: string | null;
  houseGuid?: string | null;
  geoPrecision?: number | null;
  images?: string[];
  videos?: VideoEntry[];
}

export interface ObjectListOptions {
  withBlueprints?: boolean;
  signal?: AbortSignal;
}

export const objectsApi = {
  list(options: ObjectListOptions = {}): Promise<ServiceObject[]> {
    const query = { include: options.withBlueprints ? "sceneBlueprint" : null };
    return apiClient.get<ServiceObject[]>("/objects", query, options.signal);
  },
  get(id: string, signal?: AbortSignal): Promise<ServiceObject> {
    return apiClient.get<ServiceObject>(`/objects/${seg(id)}`, undefined, signal);
  },
  lifts(id: string, signal?: AbortSignal): Promise<Lift[]> {
    return apiClient.get<Lift[]>(`/objects/${seg(id)}/lifts`, undefined, signal);
  },
  create(body: ObjectCreateBody): Promise<ServiceObject> {
    return apiClient.post<ServiceObject>("/objects", body);
  },
  update(id: string, body: ObjectUpdateBody): Promise<ServiceObject> {
    return apiClient.patch<ServiceObject>(`/objects/${seg(id)}`, body);
  },
  async remove(id: string): Promise<void> {
    await apiClient.del(`/objects/${seg(id)}`);
  },
  async reorder(ids: string[]): Promise<void> {
    await apiClient.put("/objects/order", { ids });
  },
  addLifts(id: string, lifts: LiftInput[], allowDuplicate = false): Promise<Lift[]> {
    const body = allowDuplicate ? { lifts, allowDuplicate: true } : { lifts };
    return apiClient.post<Lift[]>(`/objects/${seg(id)}/lifts`, body);
  },
  async reorderLifts(id: string, ids: string[]): Promise<void> {
    await apiClient.put(`/objects/${seg(id)}/lifts/order`, { ids });
  },
  getPortal(id: string): Promise<PublicPortal> {
    return apiClient.get<PublicPortal>(`/objects/${seg(id)}/public-portal`);
  },
  setPortal(id: string, enabled: boolean): Promise<PublicPortal> {
    return apiClient.put<PublicPortal>(`/objects/${seg(id)}/public-portal`, { enabled });
  },

  // The scene plan; its document format belongs to the plan constructor.
  saveBlueprint(id: string, plan: Record<string, unknown>): Promise<ServiceObject> {
    return apiClient.put<ServiceObject>(`/objects/${seg(id)}/blueprint`, plan);
  },
  async deleteBlueprint(id: string): Promise<void> {
    await apiClient.del(`/objects/${seg(id)}/blueprint`);
  },
  geoAutoBlueprint(id: string): Promise<{ blueprint: Record<string, unknown>; stats: Record<string, unknown> }> {
    return apiClient.get(`/objects/${seg(id)}/geo/auto-blueprint`);
  },

  // Address directory and map data. Slow map data may answer 503; the screens wait and retry.
  async geoSuggest(text: string, signal?: AbortSignal): Promise<AddressSuggestion[]> {
    const answer = await apiClient.get<{ suggestions?: AddressSuggestion[] } | null>(
      "/objects/geo/suggest",
      { q: text, count: "5" },
      signal,
    );
    return Array.isArray(answer?.suggestions) ? answer.suggestions : [];
  },
  async geoGeocode(text: string, signal?: AbortSignal): Promise<GeocoderHit[]> {
    const answer = await apiClient.get<{ results?: GeocoderHit[] } | null>("/objects/geo/geocode", { q: text }, signal);
    return Array.isArray(answer?.results) ? answer.results : [];
  },
  async geoClean(addresses: string[]): Promise<CleanedAddress[]> {
    const answer = await apiClient.post<{ results?: CleanedAddress[] } | null>("/objects/geo/clean", { addresses });
    return Array.isArray(answer?.results) ? answer.results : [];
  },
  houseFacts(id: string): Promise<Record<string, unknown>> {
    return apiClient.get(`/objects/${seg(id)}/house-facts`);
  },
  geoOsmCity(bbox: readonly [number, number, number, number], signal?: AbortSignal): Promise<unknown> {
    return whileMapDataIsBusy(
      () => apiClient.get("/objects/geo/osm-city", { bbox: bbox.join(",") }, signal),
      180000,
      signal,
    );
  },
  geoBackdrop(id: string, signal?: AbortSignal): Promise<unknown> {
    return whileMapDataIsBusy(
      () => apiClient.get(`/objects/${seg(id)}/geo/backdrop`, undefined, signal),
      60000,
      signal,
    );
  },
};

const MAP_DATA_PAUSE_MS = 3000;

/**
 * Map data is prepared on the server on first demand and answers 503 meanwhile: ask again every
 * 3 s until the limit since the first call has passed. A cancelled wait ends with the last error.
 */
export async function whileMapDataIsBusy<T>(call: () => Promise<T>, limitMs: number, signal?: AbortSignal): Promise<T> {
  const started = Date.now();
  for (;;) {
    try {
      return await call();
    } catch (error) {
      const busy = error instanceof ApiError && error.status === 503;
      if (!busy || Date.now() - started >= limitMs) throw error;
      await new Promise((resolve) => setTimeout(resolve, MAP_DATA_PAUSE_MS));
      if (signal?.aborted) throw error;
    }
  }
}

export interface AddressSuggestion {
  value: string;
  houseGuid?: string | null;
  lat?: number | null;
  lon?: number | null;
  qcGeo?: number | null;
}

export interface GeocoderHit {
  label: string;
  lat: number;
  lon: number;
}

export interface CleanedAddress {
  houseGuid: string | null;
  value: string;
  qc: number;
}

export const liftsApi = {
  list(objectId?: string | null, signal?: AbortSignal): Promise<Lift[]> {
    return apiClient.get<Lift[]>("/lifts", { objectId: objectId ?? null }, signal);
  },
  async get(id: string, objectId: string, signal?: AbortSignal): Promise<Lift | null> {
    const lifts = await objectsApi.lifts(objectId, signal);
    return lifts.find((lift) => lift.id === id) ?? null;
  },
  update(id: string, input: LiftInput): Promise<Lift> {
    return apiClient.patch<Lift>(`/lifts/${seg(id)}`, input);
  },
  async remove(id: string): Promise<void> {
    await apiClient.del(`/lifts/${seg(id)}`);
  },
  getPortal(id: string): Promise<PublicPortal> {
    return apiClient.get<PublicPortal>(`/lifts/${seg(id)}/public-portal`);
  },
  setPortal(id: string, enabled: boolean): Promise<PublicPortal> {
    return apiClient.put<PublicPortal>(`/lifts/${seg(id)}/public-portal`, { enabled });
  },
};

export interface MachineRoomBody {
  label: string;
  kind: MachineRoomKind;
  entrance: string | null;
  floorLabel: string | null;
  addressOverride: string | null;
  note: string | null;
  photos: string[];
  liftIds: string[];
}

export interface KeySetBody {
  label: string;
  keysCount: number;
  opens: string[];
  storage: string;
  state: KeySetState;
}

export const machineRoomsApi = {
  async listByObject(objectId: string, signal?: AbortSignal): Promise<MachineRoom[]> {
    const answer = await apiClient.get<{ records?: MachineRoom[] } | null>(
      `/objects/${seg(objectId)}/machine-rooms`,
      undefined,
      signal,
    );
    return Array.isArray(answer?.records) ? answer.records : [];
  },
  get(id: string, signal?: AbortSignal): Promise<MachineRoom> {
    return apiClient.get<MachineRoom>(`/machine-rooms/${seg(id)}`, undefined, signal);
  },
  create(objectId: string, body: MachineRoomBody): Promise<MachineRoom> {
    return apiClient.post<MachineRoom>(`/objects/${seg(objectId)}/machine-rooms`, body);
  },
  update(id: string, body: MachineRoomBody): Promise<MachineRoom> {
    return apiClient.patch<MachineRoom>(`/machine-rooms/${seg(id)}`, body);
  },
  async setLifts(id: string, liftIds: string[]): Promise<void> {
    await apiClient.put(`/machine-rooms/${seg(id)}/lifts`, { liftIds });
  },
  createKeySet(roomId: string, body: KeySetBody): Promise<KeySet> {
    return apiClient.post<KeySet>(`/machine-rooms/${seg(roomId)}/key-sets`, body);
  },
  updateKeySet(id: string, body: KeySetBody): Promise<KeySet> {
    return apiClient.patch<KeySet>(`/key-sets/${seg(id)}`, body);
  },
  getKeySet(id: string): Promise<KeySet> {
    return apiClient.get<KeySet>(`/key-sets/${seg(id)}`);
  },
};

export interface GeoFeatureCollection {
  type: "FeatureCollection";
  features: Array<{
    type: "Feature";
    properties?: Record<string, unknown> | null;
    geometry?: { type: string; coordinates: unknown } | null;
  }>;
}

export const districtsApi = {
  async list(signal?: AbortSignal): Promise<District[]> {
    const answer = await apiClient.get<{ districts?: District[] } | null>("/districts", undefined, signal);
    return Array.isArray(answer?.districts) ? answer.districts : [];
  },
  create(name: string): Promise<District> {
    return apiClient.post<District>("/districts", { name });
  },
  update(id: string, name: string): Promise<District> {
    return apiClient.patch<District>(`/districts/${seg(id)}`, { name });
  },
  async remove(id: string): Promise<void> {
    await apiClient.del(`/districts/${seg(id)}`);
  },
  importFromMap(): Promise<unknown> {
    return apiClient.post("/districts/import-from-map", {});
  },
  geo(signal?: AbortSignal): Promise<GeoFeatureCollection> {
    return apiClient.get<GeoFeatureCollection>("/objects/geo/districts", undefined, signal);
  },
};

export const citiesApi = {
  async list(signal?: AbortSignal): Promise<City[]> {
    const answer = await apiClient.get<{ cities?: City[] } | null>("/cities", undefined, signal);
    return Array.isArray(answer?.cities) ? answer.cities : [];
  },
  create(name: string): Promise<City> {
    return apiClient.post<City>("/cities", { name });
  },
  update(id: string, name: string): Promise<City> {
    return apiClient.patch<City>(`/cities/${seg(id)}`, { name });
  },
  async remove(id: string): Promise<void> {
    await apiClient.del(`/cities/${seg(id)}`);
  },
};
