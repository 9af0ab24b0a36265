// Build-time settings. Each is read once from the Vite environment, with the default that the
// local server of `make run` and the desktop shell expect.

const env = import.meta.env as unknown as Record<string, string | boolean | undefined>;

function setting(name: string, fallback = ""): string {
  const value = env[name];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

const API_PREFIX = "/api/v1";
const SHELL_API_BASE = "http://127.0.0.1:8787/api/v1";

/** Normalises a configured base to "<root>/api/v1" with no trailing "/". */
export function normalizeApiBase(value: string): string {
  let base = value.trim().replace(/\/+$/, "");
  if (!base.endsWith(API_PREFIX)) base += API_PREFIX;
  return base;
}

/**
 * The API base: the build setting when given; on a page served over http(s) the page's own
 * origin (the local server serves the built client in browser mode); on the shell's own scheme
 * the local server.
 */
export function resolveApiBase(configured: string, loc: { protocol: string; origin: string } | undefined): string {
  const pageOrigin =
    loc && (loc.protocol === "http:" || loc.protocol === "https:") && loc.origin && loc.origin !== "null"
      ? loc.origin
      : null;
  if (configured) {
    // A base given as a path ("/api/v1") hangs under the page's origin, else the local server's.
    const absolute = configured.startsWith("/")
      ? (pageOrigin ?? new URL(SHELL_API_BASE).origin) + configured
      : configured;
    return normalizeApiBase(absolute);
  }
  if (loc && (loc.protocol === "http:" || loc.protocol === "https:") && loc.origin && loc.origin !== "null") {
    return normalizeApiBase(loc.origin);
  }
  return SHELL_API_BASE;
}

const pageLocation = typeof location === "undefined" ? undefined : location;

/**
 * The base the desktop shell hands the page before the client starts, when its development
 * setting ORVEX_API_BASE is given (`make run PORT=…`); it replaces the build's value.
 */
export function shellApiBase(page: unknown): string {
  const value =
    typeof page === "object" && page !== null ? (page as { __ORVEX_API_BASE__?: unknown }).__ORVEX_API_BASE__ : "";
  return typeof value === "string" ? value.trim() : "";
}

/** "<root>/api/v1", without a trailing "/". */
export const API_BASE: string = resolveApiBase(
  shellApiBase(typeof window === "undefined" ? undefined : window) || setting("VITE_ORVEX_API_BASE"),
  pageLocation,
);
/** The address the API paths hang under: API_BASE without "/api/v1". */
export const API_ROOT: string = API_BASE.slice(0, -API_PREFIX.length);
/** The API server's origin; file links get the access token only on this origin. */
export const API_ORIGIN: string = new URL(API_BASE).origin;

/** "staging" marks a preview build. */
export const API_TARGET: string = setting("VITE_ORVEX_API_TARGET");
export const IS_PREVIEW: boolean = API_TARGET === "staging";
/** The production API base; only a build aimed at it counts as production. */
export const PRODUCTION_API_BASE: string = setting("VITE_ORVEX_PRODUCTION_API_BASE", "https://api.orvex.ru/api/v1");
export const IS_PRODUCTION: boolean = !IS_PREVIEW && normalizeApiBase(PRODUCTION_API_BASE) === API_BASE;

/** The public site's host (residents' pages, the sign-in forward). */
export const PUBLIC_SITE_HOST: string = setting("VITE_ORVEX_PUBLIC_SITE_HOST", "orvex.ru");

/**
 * The public site's base address (residents' pages, QR stickers): the build setting when given;
 * on a page served over http(s) the page's own origin; on the shell's own scheme the public site.
 */
export function resolvePublicSiteUrl(
  configured: string,
  loc: { protocol: string; origin: string } | undefined,
): string {
  if (configured) return configured.replace(/\/+$/, "");
  if (loc && (loc.protocol === "http:" || loc.protocol === "https:") && loc.origin && loc.origin !== "null")
    return loc.origin;
  return `https://${PUBLIC_SITE_HOST}`;
}

export const PUBLIC_SITE_URL: string = resolvePublicSiteUrl(setting("VITE_ORVEX_PUBLIC_SITE_URL"), pageLocation);

/**
 * The identity provider (OAuth 2.0 with PKCE). By default the local server's provider, which
 * it offers with --test-control; a production build names the real one.
 */
export const YANDEX_AUTHORIZE_URL: string = setting(
  "VITE_ORVEX_YANDEX_AUTHORIZE_URL",
  `${API_ROOT}/__test/oauth/authorize`,
);
export const YANDEX_TOKEN_URL: string = setting("VITE_ORVEX_YANDEX_TOKEN_URL", `${API_ROOT}/__test/oauth/token`);
export const YANDEX_CLIENT_ID: string = setting("VITE_ORVEX_YANDEX_CLIENT_ID");

/** The messenger's web hosts: a sign-in deep link must point at one of them. */
export const MAX_WEB_HOSTS: readonly string[] = setting("VITE_ORVEX_MAX_WEB_HOSTS", "max.ru,web.max.ru")
  .split(",")
  .map((host) => host.trim().toLowerCase())
  .filter(Boolean);

/** The public site's page that the phone app opens from the sign-in QR code. */
export const DEVICE_LINK_PAGE_URL: string = setting("VITE_ORVEX_DEVICE_LINK_URL", `https://${PUBLIC_SITE_HOST}/link`);

/** The shell's updater feed and its public key. */
export const UPDATER_FEED_URL: string = setting("VITE_ORVEX_UPDATER_FEED_URL");
export const UPDATER_PUBLIC_KEY: string = setting("VITE_ORVEX_UPDATER_PUBLIC_KEY");

/** "1" turns on parts for chat media: resumable uploads in parts and videos loaded in 1 MiB parts. */
export const CHAT_MEDIA_PARTS: boolean = setting("VITE_ORVEX_CHAT_PARTS") === "1";

/**
 * The map style service: a style address per theme, "{theme}" standing for "light" or "dark".
 * By default the local API server's own styles over its demo layer.
 */
export const MAP_STYLE_URL: string = setting("VITE_ORVEX_MAP_STYLE_URL", API_BASE + "/map/styles/{theme}");
export function mapStyleUrl(theme: "light" | "dark", template: string = MAP_STYLE_URL): string {
  return template.split("{theme}").join(theme);
}
