// The appearance document on the API server.
import { apiClient } from "../../../core/api";
import type { AppearanceApi } from "./store";
import { isPlainObject, type AppearanceDocument } from "./merge";

const PATH = "/users/me/appearance";

function documentOf(answer: unknown): AppearanceDocument {
  const doc = isPlainObject(answer) ? answer.appearance : undefined;
  return isPlainObject(doc) ? doc : {};
}

export const appearanceApi: AppearanceApi = {
  get: async () => documentOf(await apiClient.get(PATH)),
  patch: async (patch) => documentOf(await apiClient.patch(PATH, patch)),
};
