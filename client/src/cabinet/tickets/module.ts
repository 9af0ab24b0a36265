// One ticket store, outbox and proposed queue per page, built over the client core.
import { LastAnswers, isList } from "../../core/cache";
import { ticketsApi, type TicketsApi } from "./api";
import { lifecycleApi, type Employee } from "./lifecycle/api";
import { corePlatform, type TicketsPlatform } from "./platform";
import { TicketOutbox } from "./outbox";
import { ProposedQueue } from "./proposed";
import { TicketStore, type TicketStoreDeps } from "./store";

export type { TicketsPlatform } from "./platform";

export interface TicketsModule {
  store: TicketStore;
  outbox: TicketOutbox;
  proposed: ProposedQueue;
  capabilities: TicketStoreDeps["capabilities"];
}

export function createTicketsModule(platform: TicketsPlatform, api: TicketsApi = ticketsApi): TicketsModule {
  const store = new TicketStore({ ...platform, api });
  const outbox = new TicketOutbox({
    api,
    store,
    accounts: platform.accounts,
    realtime: platform.realtime,
    storage: platform.storage,
  });
  const proposed = new ProposedQueue({ api, store, realtime: platform.realtime });
  return { store, outbox, proposed, capabilities: platform.capabilities };
}

let current: TicketsModule | null = null;

/** The page's ticket module; the outbox wires itself (and starts the store) on first use. */
export function ticketsModule(): TicketsModule {
  if (!current) {
    current = createTicketsModule(corePlatform());
    current.outbox.wire();
    // The end-to-end flows drive the outbox directly; the flag exists only in their pages.
    const page = globalThis as { __ORVEX_E2E__?: unknown; orvexTickets?: TicketsModule };
    if (page.__ORVEX_E2E__ === true) page.orvexTickets = current;
  }
  return current;
}

/** Starts the store and the outbox of the page, so queued tickets go out from any screen. */
export function startTickets(): void {
  ticketsModule();
}

/** For tests: install a module built over fakes (or drop it with null). */
export function installTicketsModule(module: TicketsModule | null): void {
  current = module;
}

const EMPLOYEES_CACHE_ENTRY = "employees";
let employeeAnswers: LastAnswers | null = null;

/** The company's employees for the engineer field; the last answer is kept for offline use. */
export function ticketEmployees(): Promise<Employee[]> {
  employeeAnswers ??= new LastAnswers(corePlatform());
  return employeeAnswers.get(EMPLOYEES_CACHE_ENTRY, () => lifecycleApi.employees(), isList<Employee>);
}
