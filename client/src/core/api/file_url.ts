import { API_ORIGIN, API_ROOT } from "../config";
import { AccountStore } from "../accounts/account_store";
import { apiUrl } from "./url";

const FILES_PATH = "/api/v1/files/";

function hasTokenParam(address: string): boolean {
  const query = address.split("#", 1)[0].split("?")[1];
  if (query === undefined) return false;
  return new URLSearchParams(query).has("token");
}

/** Appends the current access token as the "token" query parameter; unchanged without one. */
export function withToken(address: string): string {
  const token = AccountStore.snapshot().accessToken;
  if (!token) return address;
  return `${address}${address.includes("?") ? "&" : "?"}token=${encodeURIComponent(token)}`;
}

function sameOriginAsApi(address: string): boolean {
  try {
    return new URL(address).origin === API_ORIGIN;
  } catch {
    return false;
  }
}

/**
 * The address the browser may load directly for a stored file. The token goes only to the API
 * server's own origin: a stored link to another host keeps its address and never carries it.
 */
export function fileUrl(ref: string | null | undefined): string | undefined {
  if (!ref) return undefined;
  if (/^https?:\/\//i.test(ref)) {
    if (ref.includes(FILES_PATH) && !hasTokenParam(ref) && sameOriginAsApi(ref)) return withToken(ref);
    return ref;
  }
  if (ref.startsWith(FILES_PATH)) {
    const address = API_ROOT + ref;
    return hasTokenParam(ref) ? address : withToken(address);
  }
  return withToken(apiUrl("/files/" + ref.replace(/^\/+/, "")));
}
