// The page's real services for the cabinet shell: the account store, the HTTP client and the
// realtime channel. Built once per page.
import { AccountStore, loadAccountSessions, takeSupportHandoff } from "../accounts";
import { apiClient } from "../api";
import { exposeRealtimeForTests, getRealtimeConnection } from "../realtime";
import { CapabilitySnapshot } from "./capabilities";
import type { CabinetServices } from "./services";

function subscribeCapabilities(listener: () => void): () => void {
  return getRealtimeConnection().on((frame) => {
    const payload = frame.payload as { resource?: unknown } | undefined;
    if (frame.event === "resource_changed" && payload?.resource === "capabilities") listener();
  });
}

export const capabilities = new CapabilitySnapshot({
  fetchCapabilities: () => apiClient.get("/users/me/capabilities"),
  activeId: () => AccountStore.snapshot().saved.activeId,
  signedIn: () => {
    const s = AccountStore.snapshot();
    return !!s.accessToken && !!s.user;
  },
  onCapabilitiesChanged: subscribeCapabilities,
});

let services: CabinetServices | null = null;

export function defaultCabinetServices(): CabinetServices {
  services ??= {
    accounts: AccountStore,
    api: {
      get: (path, query) => apiClient.get(path, query as never),
      post: (path, body) => apiClient.post(path, body),
    },
    capabilities,
    companyNames: () => AccountStore.companyNames(),
    loadCompanyNames: () => loadAccountSessions(),
    takeSupportHandoff: () => takeSupportHandoff(),
    startRealtime: () => {
      getRealtimeConnection().start();
      exposeRealtimeForTests();
    },
    loadPage: (url, replace) => {
      if (replace) window.location.replace(url);
      else window.location.assign(url);
    },
  };
  return services;
}
