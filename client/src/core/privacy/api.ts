// The outside identities linked to the signed-in account.
import { apiClient } from "../api";

export type IdentityProvider = "yandex" | "max";

export interface LinkedIdentity {
  provider: IdentityProvider;
  linked_at: string;
}

export const identitiesApi = {
  list: async (signal?: AbortSignal): Promise<LinkedIdentity[]> =>
    (await apiClient.get<{ identities?: LinkedIdentity[] }>("/users/me/identities", undefined, signal)).identities ??
    [],
  unlink: (provider: IdentityProvider): Promise<void> => apiClient.del(`/users/me/identities/${provider}`),
};
