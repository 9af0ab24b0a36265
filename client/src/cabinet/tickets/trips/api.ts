// Calls of field trips to the API server: the yard entry of an object (routes end there).
import { apiClient } from "../../../core/api";

const seg = encodeURIComponent;

/** The yard entry of an object; `lat`/`lng` absent while none is known. */
export interface AccessPoint {
  lat?: number;
  lng?: number;
  source: string;
  arrivals?: number;
}

export const tripsApi = {
  access(objectId: string, signal?: AbortSignal): Promise<AccessPoint> {
    return apiClient.get<AccessPoint>(`/trips/objects/${seg(objectId)}/access`, undefined, signal);
  },
  setAccess(objectId: string, lat: number, lng: number): Promise<AccessPoint> {
    return apiClient.put<AccessPoint>(`/trips/objects/${seg(objectId)}/access`, { lat, lng });
  },
  resetAccess(objectId: string): Promise<AccessPoint> {
    return apiClient.del<AccessPoint>(`/trips/objects/${seg(objectId)}/access`);
  },
};
