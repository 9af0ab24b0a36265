import { API_BASE } from "../config";

/** The API address of a path: the base ("…/api/v1") and the path with a leading "/". */
export function apiUrl(path: string): string {
  return API_BASE + (path.startsWith("/") ? path : "/" + path);
}
