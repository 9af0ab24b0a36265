// What the signed-in user may do: the company's modules, the user's permissions and object scope.
import { ObservableStore } from "../store";

export interface CapabilityHint {
  modules: string[];
  perms: string[];
}

export interface CapabilityState {
  /** Object ids the user is limited to; null means every object. */
  objectIds: Array<string | number> | null;
  modules: string[];
  perms: string[];
  performerRoleSlugs: string[] | null;
  /** True after the first answer for the current account. */
  ready: boolean;
  /** The last known lists of the active account, used until the first answer. */
  hint: CapabilityHint | null;
}

export interface CapabilityDeps {
  /** GET "/users/me/capabilities". */
  fetchCapabilities: () => Promise<unknown>;
  /** The saved `activeId` of the account store. */
  activeId: () => string | null;
  /** Whether an active account exists (signed in). */
  signedIn: () => boolean;
  /** Subscribes to the realtime notice "resource_changed" for "capabilities". */
  onCapabilitiesChanged?: (listener: () => void) => () => void;
  storage?: () => Storage | null;
}

export const HINT_KEY = "orvex.caps.hint.v2";
export const HINT_LIMIT = 8;
export const RELOAD_INTERVAL_MS = 60_000;

function localStore(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function stringList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function readHints(storage: Storage | null): Record<string, CapabilityHint> {
  if (!storage) return {};
  try {
    const parsed: unknown = JSON.parse(storage.getItem(HINT_KEY) ?? "null");
    return parsed && typeof parsed === "object" && !Array.isArray(parsed)
      ? (parsed as Record<string, CapabilityHint>)
      : {};
  } catch {
    return {};
  }
}

function hintFor(storage: Storage | null, id: string | null): CapabilityHint | null {
  if (!id) return null;
  const entry = readHints(storage)[id];
  if (!entry || !Array.isArray(entry.modules) || !Array.isArray(entry.perms)) return null;
  return { modules: stringList(entry.modules), perms: stringList(entry.perms) };
}

function writeHint(storage: Storage | null, id: string, hint: CapabilityHint): void {
  if (!storage) return;
  try {
    const hints = readHints(storage);
    delete hints[id];
    hints[id] = hint;
    // Insertion order is the order of writing; the oldest entries go first.
    const ids = Object.keys(hints);
    for (const old of ids.slice(0, Math.max(0, ids.length - HINT_LIMIT))) delete hints[old];
    storage.setItem(HINT_KEY, JSON.stringify(hints));
  } catch {
    /* a full or blocked storage only costs the hint */
  }
}

function emptyState(hint: CapabilityHint | null): CapabilityState {
  return { objectIds: null, modules: [], perms: [], performerRoleSlugs: null, ready: false, hint };
}

export class CapabilitySnapshot extends ObservableStore<CapabilityState> {
  private seq = 0;
  private version: number | null = null;
  private wired = false;
  private readonly deps: CapabilityDeps;

  constructor(deps: CapabilityDeps) {
    const storage = (deps.storage ?? localStore)();
    super(emptyState(hintFor(storage, deps.activeId())));
    this.deps = deps;
  }

  private storage(): Storage | null {
    return (this.deps.storage ?? localStore)();
  }

  snapshot(): CapabilityState {
    return this.getState();
  }

  async load(): Promise<void> {
    const seq = ++this.seq;
    const activeId = this.deps.activeId();
    let answer: unknown;
    try {
      answer = await this.deps.fetchCapabilities();
    } catch {
      return;
    }
    if (seq !== this.seq || this.deps.activeId() !== activeId) return;
    const body = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
    const version = typeof body.version === "number" ? body.version : null;
    const state = this.getState();
    if (state.ready && version !== null && this.version !== null && version < this.version) return;

    const scope = (body.object_scope && typeof body.object_scope === "object" ? body.object_scope : {}) as Record<
      string,
      unknown
    >;
    const objectIds =
      scope.restricted === true && Array.isArray(scope.object_ids)
        ? scope.object_ids.filter((v): v is string | number => typeof v === "string" || typeof v === "number")
        : null;
    const modules = stringList(body.modules);
    const perms = stringList(body.perms);
    const performerRoleSlugs = Array.isArray(body.performer_role_slugs) ? stringList(body.performer_role_slugs) : null;
    if (version !== null) this.version = version;
    this.setState({ objectIds, modules, perms, performerRoleSlugs, ready: true });
    if (activeId) writeHint(this.storage(), activeId, { modules, perms });
  }

  reset(): void {
    this.seq++;
    this.version = null;
    this.setState(emptyState(hintFor(this.storage(), this.deps.activeId())));
  }

  /** Module switched on; before the first answer the hint decides, and no hint allows. */
  has(module: string): boolean {
    const s = this.getState();
    if (s.ready) return s.modules.includes(module);
    return s.hint ? s.hint.modules.includes(module) : true;
  }

  /** Permission held, strictly from the loaded permissions. */
  can(perm: string): boolean {
    return this.getState().perms.includes(perm);
  }

  /** Permission for navigation: like `has`, over the permissions and the hint's. */
  canNav(perm: string): boolean {
    const s = this.getState();
    if (s.ready) return s.perms.includes(perm);
    return s.hint ? s.hint.perms.includes(perm) : true;
  }

  isPerformer(roleSlugs: readonly string[]): boolean {
    const performers = this.getState().performerRoleSlugs;
    if (performers === null) return roleSlugs.includes("mechanic");
    return roleSlugs.some((slug) => performers.includes(slug));
  }

  /** Reloads on focus, on coming back online, every minute while visible, and on the realtime notice. */
  wire(): void {
    if (this.wired || typeof window === "undefined") return;
    this.wired = true;
    const reload = () => {
      if (this.deps.signedIn()) void this.load();
    };
    window.addEventListener("focus", reload);
    window.addEventListener("online", reload);
    setInterval(() => {
      if (typeof document === "undefined" || document.visibilityState === "visible") reload();
    }, RELOAD_INTERVAL_MS);
    this.deps.onCapabilitiesChanged?.(reload);
  }
}
