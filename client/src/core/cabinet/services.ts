// What the cabinet shell uses from the rest of the client core, behind one seam, so that screens
// are tested against small fakes and the page wires the real stores once.
import { createContext, useCallback, useContext, useSyncExternalStore } from "react";
import type { AccountSnapshot, AccountUser } from "../accounts/types";
import type { CapabilitySnapshot } from "./capabilities";

export interface CabinetAccounts {
  snapshot(): AccountSnapshot;
  subscribe(listener: () => void): () => void;
  activate(id: string): unknown;
  removeAccount(id: string): unknown;
  logout(redirect?: boolean): unknown;
  setUser(user: AccountUser): unknown;
  enterImpersonation(token: string): Promise<boolean>;
  exitImpersonation(): unknown;
}

export interface CabinetApi {
  get<T = unknown>(path: string, query?: Record<string, unknown>): Promise<T>;
  post<T = unknown>(path: string, body: unknown): Promise<T>;
}

export interface CabinetServices {
  accounts: CabinetAccounts;
  api: CabinetApi;
  capabilities: CapabilitySnapshot;
  /** Company id → name, as the account store keeps it. */
  companyNames(): Readonly<Record<string, string>>;
  /** Asks the server for the user's sessions, which name the companies; failures are silent. */
  loadCompanyNames(): Promise<unknown>;
  /** Reads and consumes the support hand-over of the address. */
  takeSupportHandoff(): { requested: boolean; token: string | null };
  /** Starts the page's realtime channel (once; later calls do nothing). */
  startRealtime(): void;
  /** A whole-page load (leaving the single-page workspace). */
  loadPage(url: string, replace?: boolean): void;
}

export const CabinetServicesContext = createContext<CabinetServices | null>(null);

export function useCabinetServices(): CabinetServices {
  const services = useContext(CabinetServicesContext);
  if (!services) throw new Error("CabinetServicesContext is missing");
  return services;
}

/** The account store's current snapshot; redraws on every change. */
export function useAccountSnapshot(): AccountSnapshot {
  const { accounts } = useCabinetServices();
  const subscribe = useCallback((l: () => void) => accounts.subscribe(l), [accounts]);
  const read = useCallback(() => accounts.snapshot(), [accounts]);
  return useSyncExternalStore(subscribe, read, read);
}
