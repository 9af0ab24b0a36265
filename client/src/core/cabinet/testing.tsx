// A small cabinet fixture for screen tests: a fake account store, a scripted API and real
// capability snapshots over it.
import { vi } from "vitest";
import type { AccountSnapshot, AccountUser } from "../accounts/types";
import { CapabilitySnapshot } from "./capabilities";
import type { CabinetServices } from "./services";

export interface FixtureOptions {
  user?: Partial<AccountUser> | null;
  company?: string | null;
  scope?: AccountSnapshot["scope"];
  impersonated?: boolean;
  accounts?: Array<{ id: string; name: string; company: string | null }>;
  companyNames?: Record<string, string>;
  /** Answers by "METHOD path"; a function may throw to fail the call. Missing → never answers. */
  api?: Record<string, unknown | ((body?: unknown) => unknown)>;
  handoff?: { requested: boolean; token: string | null };
}

export function cabinetFixture(opts: FixtureOptions = {}) {
  const user = opts.user === null ? null : ({ id: "u1", name: "Ирина Петрова", ...opts.user } as AccountUser);
  const company = opts.company === undefined ? "c1" : opts.company;
  const list = opts.accounts ?? [{ id: `u1:${company ?? ""}`, name: "Ирина Петрова", company }];
  const activeId = list[0]?.id ?? null;
  let snap: AccountSnapshot = {
    accessToken: user ? "token" : null,
    refreshToken: user ? "refresh" : null,
    user,
    company,
    scope: opts.scope ?? null,
    impersonated: opts.impersonated ?? false,
    accounts: list.map((a) => ({ ...a, avatarUrl: null, active: !opts.impersonated && a.id === activeId })),
    currentId: activeId,
    saved: { sessions: [], activeId },
    support: null,
  };
  const listeners = new Set<() => void>();
  const setSnap = (patch: Partial<AccountSnapshot>) => {
    snap = { ...snap, ...patch };
    for (const l of [...listeners]) l();
  };

  const calls: Array<{ method: string; path: string; body?: unknown }> = [];
  const answer = (method: string, path: string, body?: unknown): Promise<unknown> => {
    calls.push({ method, path, body });
    const key = `${method} ${path}`;
    if (!opts.api || !(key in opts.api)) return new Promise(() => undefined);
    const value = opts.api[key];
    try {
      return Promise.resolve(typeof value === "function" ? (value as (b?: unknown) => unknown)(body) : value);
    } catch (e) {
      return Promise.reject(e);
    }
  };

  const accounts = {
    snapshot: () => snap,
    subscribe: (l: () => void) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    activate: vi.fn(),
    removeAccount: vi.fn(),
    logout: vi.fn(),
    setUser: vi.fn((u: AccountUser) => setSnap({ user: u })),
    enterImpersonation: vi.fn(async () => false),
    exitImpersonation: vi.fn(),
  };
  const capabilities = new CapabilitySnapshot({
    fetchCapabilities: () => answer("GET", "/users/me/capabilities"),
    activeId: () => snap.saved.activeId,
    signedIn: () => !!snap.accessToken && !!snap.user,
  });
  // The periodic and focus reloads are the page's business, not the screens'.
  capabilities.wire = () => undefined;
  const loadPage = vi.fn();
  const services: CabinetServices = {
    accounts,
    api: {
      get: <T,>(path: string) => answer("GET", path) as Promise<T>,
      post: <T,>(path: string, body: unknown) => answer("POST", path, body) as Promise<T>,
    },
    capabilities,
    companyNames: () => opts.companyNames ?? { c1: "ООО «Лифт-Сервис»" },
    loadCompanyNames: () => Promise.resolve(),
    takeSupportHandoff: () => opts.handoff ?? { requested: false, token: null },
    startRealtime: vi.fn(),
    loadPage,
  };
  return { services, accounts, capabilities, calls, loadPage, setSnap };
}

export function capabilitiesAnswer(perms: string[], modules: string[] = [], version = 1) {
  return { version, perms, modules, object_scope: { restricted: false }, performer_role_slugs: null };
}
