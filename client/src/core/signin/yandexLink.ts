// Linking the identity provider to the signed-in account (the privacy page): the same PKCE
// round trip as the sign-in, with the purpose "link"; the sign-in page sends the return on to
// "/cabinet/privacy/", where it is finished with the person's own session.
import { apiRequest } from "../api";
import { PUBLIC_SITE_HOST, YANDEX_AUTHORIZE_URL } from "../config";
import { authRequest } from "./authRequest";
import { inDesktopShell, publicSiteOrigin } from "./desktop";
import { AuthError } from "./errors";
import { HANDOVER_KEY, PROVIDER_FAILED, beginProviderSignIn, readHandover } from "./provider";

export interface LinkDeps {
  location: () => { pathname: string; search: string; origin: string };
  storage: () => Storage;
  navigate: (url: string) => void;
  replaceAddress: (url: string) => void;
  methods: () => Promise<Record<string, unknown>>;
  link: (body: { code: string; codeVerifier: string; redirectUri?: string }) => Promise<unknown>;
  desktop: () => boolean;
}

const defaults: LinkDeps = {
  location: () => window.location,
  storage: () => window.sessionStorage,
  navigate: (url) => window.location.assign(url),
  replaceAddress: (url) => window.history.replaceState(window.history.state, "", url),
  methods: () => authRequest("/auth/methods"),
  link: (body) => apiRequest("/auth/yandex/link", { method: "POST", body }),
  desktop: inDesktopShell,
};

function originOf(address: string): string {
  try {
    return new URL(address).origin;
  } catch {
    return "";
  }
}

/** Leaves for the provider to link its identity to the signed-in account. */
export async function startYandexLink(deps: Partial<LinkDeps> = {}): Promise<void> {
  const d = { ...defaults, ...deps };
  const methods = await d.methods();
  const clientId = typeof methods.yandexClientId === "string" ? methods.yandexClientId : "";
  const redirectUri = typeof methods.yandexRedirectUri === "string" ? methods.yandexRedirectUri : "";
  if (methods.yandexWeb !== true || !clientId || !redirectUri)
    throw new AuthError("Вход через Яндекс ID сейчас недоступен.");
  // As at sign-in: inside the shell the provider returns through the public site's page, which
  // the shell forwards into the embedded one; a page elsewhere must be where it returns.
  const here = d.location();
  const elsewhere = originOf(redirectUri) !== here.origin;
  if (elsewhere && !d.desktop()) throw new AuthError(`Вход через Яндекс ID доступен на ${PUBLIC_SITE_HOST}.`);
  d.navigate(
    await beginProviderSignIn({
      authorizeUrl: YANDEX_AUTHORIZE_URL,
      clientId,
      redirectUri: elsewhere ? publicSiteOrigin() + "/login" : redirectUri,
      company: null,
      purpose: "link",
      location: here,
      storage: d.storage(),
    }),
  );
}

/**
 * On the privacy page: finishes a link that comes back from the provider. "none" when the
 * page was not opened by a return; a state that is not the saved one links nothing.
 */
export async function finishYandexLink(deps: Partial<LinkDeps> = {}): Promise<"none" | "linked"> {
  const d = { ...defaults, ...deps };
  const here = d.location();
  const query = new URLSearchParams(here.search);
  const state = query.get("state");
  if (!state || !state.startsWith("w.")) return "none";
  const handover = readHandover(d.storage());
  d.storage().removeItem(HANDOVER_KEY);
  d.replaceAddress(here.pathname);
  const code = query.get("code");
  if (!handover || handover.purpose !== "link" || handover.state !== state || !code)
    throw new AuthError(PROVIDER_FAILED);
  await d.link({
    code,
    codeVerifier: handover.verifier,
    ...(handover.redirectUri ? { redirectUri: handover.redirectUri } : {}),
  });
  return "linked";
}
