import { apiClient } from "../api/request";
import { AccountStore } from "./account_store";

/** GET "/users/me/sessions"; its company names are kept for the account labels. */
export async function loadAccountSessions<T = unknown>(signal?: AbortSignal): Promise<T> {
  const answer = await apiClient.get<T>("/users/me/sessions", undefined, signal);
  AccountStore.rememberCompanyNames(answer);
  return answer;
}
