// Sign-in with the identity provider: OAuth 2.0 authorization code with PKCE (S256). The page
// leaves for the provider and comes back with "code" and "state"; what the return needs is
// handed over in session storage, which survives that round trip and nothing longer.

export const HANDOVER_KEY = "orvex-yandex-web";
export const PROVIDER_FAILED = "Не удалось подтвердить вход через Яндекс ID. Начните вход заново.";

export type ProviderPurpose = "login" | "link";

export interface Handover {
  state: string;
  verifier: string;
  search: string;
  company: string | null;
  purpose: ProviderPurpose;
  pathname: string;
  /** The return address the provider was given; the exchange must name the same one. */
  redirectUri?: string;
}

export function base64url(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export function fromBase64url(text: string): Uint8Array {
  const b64 = text.replace(/-/g, "+").replace(/_/g, "/");
  const binary = atob(b64 + "=".repeat((4 - (b64.length % 4)) % 4));
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

function randomBase64url(size: number): string {
  const bytes = new Uint8Array(size);
  crypto.getRandomValues(bytes);
  return base64url(bytes);
}

export async function pkceChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

export interface ProviderStart {
  authorizeUrl: string;
  clientId: string;
  redirectUri: string;
  company: string | null;
  purpose: ProviderPurpose;
  location: { search: string; pathname: string };
  storage: Storage;
}

/** Saves the hand-over and returns the provider's authorization address to load. */
export async function beginProviderSignIn(start: ProviderStart): Promise<string> {
  const verifier = randomBase64url(48);
  const challenge = await pkceChallenge(verifier);
  const state = "w." + randomBase64url(24);
  const handover: Handover = {
    state,
    verifier,
    search: start.location.search,
    company: start.company,
    purpose: start.purpose,
    pathname: start.location.pathname,
    redirectUri: start.redirectUri,
  };
  start.storage.setItem(HANDOVER_KEY, JSON.stringify(handover));
  const url = new URL(start.authorizeUrl);
  url.searchParams.set("response_type", "code");
  url.searchParams.set("client_id", start.clientId);
  url.searchParams.set("redirect_uri", start.redirectUri);
  url.searchParams.set("state", state);
  url.searchParams.set("code_challenge", challenge);
  url.searchParams.set("code_challenge_method", "S256");
  return url.toString();
}

export type ProviderReturn =
  | { kind: "none" }
  | { kind: "redirect"; url: string }
  | { kind: "exchange"; code: string; verifier: string; company: string | null; redirectUri?: string }
  | { kind: "failed" };

export function readHandover(storage: Storage): Handover | null {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(HANDOVER_KEY) ?? "null");
    if (!parsed || typeof parsed !== "object") return null;
    const h = parsed as Partial<Handover>;
    if (typeof h.state !== "string" || typeof h.verifier !== "string") return null;
    return {
      state: h.state,
      verifier: h.verifier,
      search: typeof h.search === "string" ? h.search : "",
      company: typeof h.company === "string" && h.company ? h.company : null,
      purpose: h.purpose === "link" ? "link" : "login",
      pathname: typeof h.pathname === "string" ? h.pathname : "/login/",
      ...(typeof h.redirectUri === "string" ? { redirectUri: h.redirectUri } : {}),
    };
  } catch {
    return null;
  }
}

/**
 * What the sign-in page does when it opens: nothing without a provider return; the page of
 * the return's purpose; or the exchange once the returned state matches the saved one. The
 * hand-over is spent here, and the address is put back as it was before the provider.
 */
export function readProviderReturn(
  location: { pathname: string; search: string },
  storage: Storage,
  replaceAddress: (url: string) => void,
): ProviderReturn {
  const query = new URLSearchParams(location.search);
  const state = query.get("state");
  if (!state || !state.startsWith("w.")) return { kind: "none" };
  const handover = readHandover(storage);
  if (handover?.purpose === "link") return { kind: "redirect", url: "/cabinet/privacy/" + location.search };
  if (location.pathname === "/login/" && handover?.pathname === "/en/login/") {
    return { kind: "redirect", url: "/en/login/" + location.search };
  }
  storage.removeItem(HANDOVER_KEY);
  replaceAddress((handover?.pathname ?? location.pathname) + (handover?.search ?? ""));
  const code = query.get("code");
  if (!handover || handover.state !== state || !code) return { kind: "failed" };
  return {
    kind: "exchange",
    code,
    verifier: handover.verifier,
    company: handover.company,
    ...(handover.redirectUri ? { redirectUri: handover.redirectUri } : {}),
  };
}
