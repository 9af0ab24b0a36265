// The Content-Security-Policy of the site, made at build time from the build settings: the
// page's own origin, the API server (and its socket), blob workers and media, the map style
// and tile hosts, and the call signalling server. The local server sends it with every page.

export interface PolicySettings {
  /** VITE_ORVEX_API_BASE: an absolute base, a path under the page, or empty (the page's origin). */
  apiBase: string;
  /** VITE_ORVEX_MAP_STYLE_URL */
  mapStyleUrl: string;
  /** VITE_ORVEX_MAP_TILE_ORIGINS: comma-separated origins the map style loads tiles and glyphs from. */
  mapTileOrigins: string;
  /** VITE_ORVEX_CALL_SIGNALING_URL */
  callSignalingUrl: string;
}

/** "https://host:port" of an absolute http(s) or ws(s) address; null for anything else. */
function originOf(address: string): string | null {
  try {
    const url = new URL(address.trim());
    return ["http:", "https:", "ws:", "wss:"].includes(url.protocol) ? url.origin : null;
  } catch {
    return null;
  }
}

/** The socket origin that goes with an http(s) origin. */
function socketOrigin(origin: string): string {
  return origin.replace(/^http/, "ws");
}

export function contentSecurityPolicy(settings: PolicySettings): string {
  const api = originOf(settings.apiBase);
  const map = originOf(settings.mapStyleUrl);
  const tiles = settings.mapTileOrigins
    .split(",")
    .map((s) => originOf(s))
    .filter((s): s is string => s !== null);
  const signaling = originOf(settings.callSignalingUrl);
  const list = (...sources: Array<string | null | string[]>): string =>
    [...new Set(sources.flat().filter((s): s is string => !!s))].join(" ");
  const directives: Array<[string, string]> = [
    ["default-src", "'self'"],
    ["script-src", "'self'"],
    // The component kit writes its styles at run time.
    ["style-src", "'self' 'unsafe-inline'"],
    ["img-src", list("'self'", "data:", "blob:", api, map, tiles)],
    ["media-src", list("'self'", "blob:", api)],
    ["font-src", list("'self'", "data:", map, tiles)],
    ["connect-src", list("'self'", api, api && socketOrigin(api), map, tiles, signaling)],
    ["worker-src", "'self' blob:"],
    // Document viewers show stored files of the API server in a frame.
    ["frame-src", list("'self'", "blob:", api)],
    ["object-src", "'none'"],
    ["base-uri", "'self'"],
    ["form-action", "'self'"],
    ["frame-ancestors", "'none'"],
  ];
  return directives.map(([name, value]) => `${name} ${value}`).join("; ");
}
