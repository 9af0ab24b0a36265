// The page's one media loader: an entry per tokenless address, a queue per kind that serves
// what is on screen first within the kind's parallel limit, resumable downloads, back-off on
// failures, a memory limit that never revokes a drawn URL, and the account's disk caches.
import { DiskCache, type DiskCacheDeps } from "./disk_cache";
import {
  LoadFailure,
  fetchPart,
  isAbort,
  partsDownload,
  plainDownload,
  type NetDeps,
  type PartStore,
} from "./download";
import {
  DISK_MAX_AGE_MS,
  KINDS,
  PARTS_BUDGET,
  PARTS_CACHE_NAME,
  PARTS_MAX_AGE_MS,
  PART_SIZE,
  PRIORITY,
  WRITE_DELAY_MS,
  backoffMs,
  carriesToken,
  mediaKey,
  partAddress,
  partCount,
  stateOf,
  totalOfContentRange,
  type Entry,
  type MediaKind,
  type MediaState,
  type Priority,
} from "./model";

export interface MediaLoaderDeps extends NetDeps {
  caches: () => CacheStorage | null;
  /** "acct:<account id>:<suffix>", or undefined when no account cache may be used. */
  cacheName: (suffix: string) => string | undefined;
  /** The build setting or "orvex-chat-parts" = "1". */
  partsOn: () => boolean;
  now: () => number;
  /** Relative addresses are resolved against it. */
  baseUrl: () => string | undefined;
  createUrl: (blob: Blob) => string;
  revokeUrl: (url: string) => void;
  log: (...args: unknown[]) => void;
  /** Addresses of our API's files that come without a token (the stream worker's). */
  ownFile: (key: string) => boolean;
}

export interface UseOptions {
  kind?: MediaKind;
  /** View-once media: never on disk, never seeded, forgotten with its URL when the view goes. */
  ephemeral?: boolean;
}

/** One view's hold on a file. */
export interface MediaUse {
  readonly key: string;
  state(): MediaState;
  subscribe(listener: () => void): () => void;
  /** Wants the file at a priority (0 pressed, 1 on screen, 2 off screen, 3 not settled). */
  want(priority: Priority): void;
  /** The user pressed download: priority 0, and a file in "error" is tried again. */
  start(): void;
  /** Drops this view's wish; `hard` also forgets partial data when nobody else waits. */
  drop(hard?: boolean): void;
  /** The view goes away. */
  release(): void;
}

export interface PartAnswer {
  ok: boolean;
  status?: number;
  total?: number;
  offset?: number;
  type?: string;
  bytes?: ArrayBuffer;
}

const DONE_STATE: MediaState = { status: "idle" };

export class MediaLoader {
  private readonly entries = new Map<string, Entry>();
  private readonly states = new Map<string, MediaState>();
  private readonly subscribers = new Map<string, Set<() => void>>();
  private readonly controllers = new Map<string, AbortController>();
  private readonly retryTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly runs = new Map<string, number>();
  private readonly partRequests = new Map<string, Promise<PartAnswer>>();
  private readonly disks: Record<MediaKind, DiskCache>;
  private readonly partsCache: DiskCache;
  /** Disk writes of finished downloads, made when the kind has no download running. */
  private readonly pendingWrites: Record<MediaKind, Array<() => Promise<unknown>>> = { media: [], avatar: [] };
  private readonly writeTimers: Partial<Record<MediaKind, ReturnType<typeof setTimeout>>> = {};
  private pumpQueued = false;
  private nextSeq = 1;
  private nextHolder = 1;
  private rangesOff = false;
  private lockInUse = false;

  constructor(private readonly deps: MediaLoaderDeps) {
    const diskDeps: DiskCacheDeps = {
      caches: () => deps.caches(),
      cacheName: (suffix) => (this.lockInUse ? undefined : deps.cacheName(suffix)),
      now: deps.now,
    };
    const disk = (kind: MediaKind) =>
      new DiskCache(diskDeps, {
        suffix: KINDS[kind].cacheName,
        budget: KINDS[kind].diskBudget,
        maxAgeMs: DISK_MAX_AGE_MS,
        maxFile: KINDS[kind].maxDiskFile,
      });
    this.disks = { media: disk("media"), avatar: disk("avatar") };
    this.partsCache = new DiskCache(diskDeps, {
      suffix: PARTS_CACHE_NAME,
      budget: PARTS_BUDGET,
      maxAgeMs: PARTS_MAX_AGE_MS,
      maxFile: PART_SIZE,
      tidyOncePerPage: true,
    });
  }

  // ---- operations ------------------------------------------------------------------------

  /** A view's hold on an address (the address may carry the token; the key never does). */
  use(address: string, options: UseOptions = {}): MediaUse {
    const entry = this.entryFor(address, options.kind ?? "media", options.ephemeral === true);
    const holder = this.nextHolder++;
    entry.listeners.add(holder);
    entry.used = this.deps.now();
    let released = false;
    return {
      key: entry.key,
      state: () => this.states.get(entry.id) ?? DONE_STATE,
      subscribe: (listener) => {
        let set = this.subscribers.get(entry.id);
        if (!set) this.subscribers.set(entry.id, (set = new Set()));
        set.add(listener);
        return () => set.delete(listener);
      },
      want: (priority) => {
        if (!released) this.addWaiter(this.current(entry), holder, priority);
      },
      start: () => {
        if (released) return;
        const e = this.current(entry);
        if (e.status === "error") {
          e.status = "idle";
          e.failures = 0;
        }
        this.addWaiter(e, holder, PRIORITY.pressed);
      },
      drop: (hard = false) => {
        if (!released) this.removeWaiter(this.current(entry), holder, hard);
      },
      release: () => {
        if (released) return;
        released = true;
        const e = this.current(entry);
        e.listeners.delete(holder);
        this.removeWaiter(e, holder, false);
        if (e.ephemeral && e.listeners.size === 0 && e.waiters.size === 0) this.forget(e);
      },
    };
  }

  /**
   * Loads a file at the user's priority and resolves with its URL; the hold stays until
   * `release` (a player keeps the file it plays). Fails when the file is gone or given up.
   */
  fetchNow(address: string, options: UseOptions = {}): { url: Promise<string>; release: () => void } {
    const held = this.use(address, options);
    const url = new Promise<string>((resolve, reject) => {
      const check = () => {
        const state = held.state();
        if (state.status === "done") resolve(state.url);
        else if (state.status === "gone" || state.status === "error") reject(new Error(state.status));
        else return false;
        off();
        return true;
      };
      const off = held.subscribe(() => void check());
      if (!check()) held.start();
    });
    return { url, release: () => held.release() };
  }

  /** The local object URL of an address that is already loaded. */
  lookup(address: string): string | null {
    const entry = this.entries.get(this.keyOf(address));
    return entry?.status === "done" ? entry.url : null;
  }

  /** Puts a file the user just sent under its address: done, pinned, and on disk. */
  seed(address: string, blob: Blob, kind: MediaKind = "media"): string {
    const entry = this.entryFor(address, kind, false);
    this.stop(entry, true);
    entry.pinned = true;
    this.finish(entry, blob, blob.type, false);
    void this.disks[kind].write(entry.key, blob, blob.type || entry.type);
    return entry.url as string;
  }

  /** While an app lock is in use nothing is read from or written to disk. */
  setLockInUse(on: boolean): void {
    this.lockInUse = on;
  }

  /** Every waiting entry is queued again at once (online, reconnect, wake). */
  retryWaiting(): void {
    for (const entry of this.entries.values()) {
      if (entry.status !== "waiting") continue;
      this.clearRetry(entry);
      entry.failures = 0;
      this.queue(entry);
    }
    this.schedulePump();
  }

  /** Signing out of every account: every chat media cache goes, and the memory with it. */
  async clearAll(): Promise<void> {
    for (const entry of [...this.entries.values()]) this.forget(entry);
    const storage = this.deps.caches();
    if (!storage) return;
    const suffixes = [KINDS.media.cacheName, KINDS.avatar.cacheName, PARTS_CACHE_NAME].map((s) => `:${s}`);
    try {
      const names = await storage.keys();
      await Promise.all(
        names
          .filter((name) => name.startsWith("acct:") && suffixes.some((s) => name.endsWith(s)))
          .map((name) => storage.delete(name).catch(() => false)),
      );
    } catch {
      // caches that cannot be listed stay; the account store's clean-up removes them later
    }
  }

  /** The 1 MiB part holding byte `start`, for the service worker's streaming. */
  readPart(address: string, start: number): Promise<PartAnswer> {
    const key = this.keyOf(address);
    const index = Math.floor(Math.max(0, start) / PART_SIZE);
    const shared = `${key}#${index}`;
    let pending = this.partRequests.get(shared);
    if (!pending) {
      pending = this.answerPart(address, key, index).finally(() => this.partRequests.delete(shared));
      this.partRequests.set(shared, pending);
    }
    return pending;
  }

  /** For tests and the test hooks. */
  inspect(address: string): Entry | undefined {
    return this.entries.get(this.keyOf(address));
  }

  get rangesDisabled(): boolean {
    return this.rangesOff;
  }

  // ---- entries -----------------------------------------------------------------------------

  private keyOf(address: string): string {
    return mediaKey(address, this.deps.baseUrl());
  }

  private entryFor(address: string, kind: MediaKind, ephemeral: boolean): Entry {
    const key = this.keyOf(address);
    const id = ephemeral ? `once|${key}` : key;
    let entry = this.entries.get(id);
    if (!entry) {
      entry = {
        id,
        key,
        kind,
        ours: carriesToken(address) || this.deps.ownFile(key),
        ephemeral,
        status: "idle",
        progress: 0,
        parts: [],
        got: 0,
        total: 0,
        type: "",
        failures: 0,
        waiters: new Map(),
        listeners: new Set(),
        seq: 0,
        probed: false,
        pinned: false,
        plain: false,
        blob: null,
        url: null,
        chunks: new Map(),
        used: this.deps.now(),
        fromNetwork: false,
      };
      this.entries.set(id, entry);
      this.states.set(id, stateOf(entry));
    } else if (carriesToken(address)) {
      entry.ours = true;
    }
    return entry;
  }

  /** A use may outlive its entry (evicted, forgotten): it then gets a fresh one. */
  private current(entry: Entry): Entry {
    const now = this.entries.get(entry.id);
    if (now) return now;
    this.entries.set(entry.id, entry);
    return entry;
  }

  private notify(entry: Entry): void {
    this.states.set(entry.id, stateOf(entry));
    for (const listener of [...(this.subscribers.get(entry.id) ?? [])]) listener();
  }

  private best(entry: Entry): number {
    let best = Infinity;
    for (const p of entry.waiters.values()) best = Math.min(best, p);
    return best;
  }

  private addWaiter(entry: Entry, holder: number, priority: Priority): void {
    entry.waiters.set(holder, priority);
    if (entry.status === "idle") {
      if (!entry.probed && !entry.ephemeral && this.disks[entry.kind].available()) {
        entry.status = "checking";
        this.notify(entry);
        void this.probe(entry);
      } else {
        this.queue(entry);
      }
    }
    this.schedulePump();
  }

  private removeWaiter(entry: Entry, holder: number, hard: boolean): void {
    if (!entry.waiters.delete(holder) && !hard) return;
    if (entry.waiters.size > 0) return this.schedulePump();
    if (entry.status === "loading" || entry.status === "queued" || entry.status === "waiting") {
      this.stop(entry, hard);
      entry.status = "idle";
      this.notify(entry);
    } else if (hard && entry.status === "idle") {
      this.stop(entry, true);
    }
    this.schedulePump();
  }

  /** Stops a running download; a hard stop also forgets the bytes received so far. */
  private stop(entry: Entry, hard: boolean): void {
    this.controllers.get(entry.id)?.abort();
    this.controllers.delete(entry.id);
    this.runs.set(entry.id, (this.runs.get(entry.id) ?? 0) + 1);
    this.clearRetry(entry);
    if (hard) {
      entry.parts = [];
      entry.got = 0;
      entry.total = 0;
      entry.progress = 0;
      entry.chunks.clear();
    }
  }

  private clearRetry(entry: Entry): void {
    const timer = this.retryTimers.get(entry.id);
    if (timer !== undefined) clearTimeout(timer);
    this.retryTimers.delete(entry.id);
  }

  private forget(entry: Entry): void {
    this.stop(entry, true);
    if (entry.url) this.deps.revokeUrl(entry.url);
    entry.url = null;
    entry.blob = null;
    entry.status = "idle";
    entry.probed = false;
    this.entries.delete(entry.id);
    this.notify(entry);
  }

  private async probe(entry: Entry): Promise<void> {
    const stored = await this.disks[entry.kind].read(entry.key);
    if (this.entries.get(entry.id) !== entry || entry.status !== "checking") return;
    entry.probed = true;
    if (stored) return this.finish(entry, stored.blob, stored.type, false);
    if (entry.waiters.size > 0) this.queue(entry);
    else entry.status = "idle";
    this.notify(entry);
    this.schedulePump();
  }

  private queue(entry: Entry): void {
    entry.status = "queued";
    entry.seq = this.nextSeq++;
    this.notify(entry);
  }

  // ---- scheduling ------------------------------------------------------------------------

  private schedulePump(): void {
    // Everything that changes during this turn of the event loop is handled in one batch.
    if (this.pumpQueued) return;
    this.pumpQueued = true;
    queueMicrotask(() => {
      this.pumpQueued = false;
      this.pump();
    });
  }

  private pump(): void {
    for (const kind of Object.keys(KINDS) as MediaKind[]) {
      const ofKind = [...this.entries.values()].filter((e) => e.kind === kind);
      let loading = ofKind.filter((e) => e.status === "loading").length;
      const unsettled = ofKind.some(
        (e) => (e.status === "queued" || e.status === "checking") && this.best(e) === PRIORITY.unsettled,
      );
      const ready = ofKind
        .filter((e) => e.status === "queued" && this.best(e) < PRIORITY.unsettled)
        .filter((e) => !(unsettled && this.best(e) === PRIORITY.offScreen))
        .sort((a, b) => this.best(a) - this.best(b) || a.seq - b.seq);
      for (const entry of ready) {
        if (loading >= KINDS[kind].parallel) break;
        loading++;
        this.begin(entry);
      }
      if (loading === 0) this.flushWrites(kind);
    }
  }

  /**
   * Stores a downloaded file on disk once the kind's downloads are through (or at the latest
   * WRITE_DELAY_MS later): Cache Storage writes share the browser's disk and I/O with the
   * downloads, and delaying them no file has to wait for.
   */
  private storeLater(entry: Entry, blob: Blob, type: string): void {
    const disk = this.disks[entry.kind];
    const key = entry.key;
    const kind = entry.kind;
    this.pendingWrites[kind].push(() => disk.write(key, blob, type));
    this.writeTimers[kind] ??= setTimeout(() => this.flushWrites(kind), WRITE_DELAY_MS);
  }

  private flushWrites(kind: MediaKind): void {
    const timer = this.writeTimers[kind];
    if (timer !== undefined) clearTimeout(timer);
    delete this.writeTimers[kind];
    for (const write of this.pendingWrites[kind].splice(0)) void write();
  }

  private begin(entry: Entry): void {
    entry.status = "loading";
    this.notify(entry);
    const controller = new AbortController();
    this.controllers.set(entry.id, controller);
    const run = (this.runs.get(entry.id) ?? 0) + 1;
    this.runs.set(entry.id, run);
    const current = () => this.runs.get(entry.id) === run && this.entries.get(entry.id) === entry;
    const ctx = {
      net: this.deps as NetDeps,
      parts: this.partStore(entry),
      rangesOff: () => this.rangesOff,
      setRangesOff: () => {
        this.rangesOff = true;
      },
      changed: () => {
        if (current()) this.notify(entry);
      },
      signal: controller.signal,
      sleep,
    };
    const partsMode = entry.kind === "media" && this.deps.partsOn() && !entry.plain && entry.got === 0;
    (partsMode ? partsDownload(entry, ctx) : plainDownload(entry, ctx)).then(
      (blob) => {
        if (!current()) return;
        this.controllers.delete(entry.id);
        this.finish(entry, blob, entry.type || blob.type, true);
      },
      (error: unknown) => {
        if (!current()) return;
        this.controllers.delete(entry.id);
        if (isAbort(error) && controller.signal.aborted) return;
        this.fail(entry, error instanceof LoadFailure ? error : new LoadFailure(0, String(error)));
      },
    );
  }

  private fail(entry: Entry, failure: LoadFailure): void {
    const status = failure.status;
    if (status === 404 || status === 410) {
      entry.status = "gone";
      this.deps.log("[chat media]", "no such file", entry.key);
    } else if (failure.giveUp || (status > 0 && status < 500 && status !== 408 && status !== 429)) {
      entry.status = "error";
      this.deps.log("[chat media]", "gave up", entry.key, failure.message);
    } else {
      entry.failures += 1;
      if (entry.waiters.size > 0) {
        entry.status = "waiting";
        this.retryTimers.set(
          entry.id,
          setTimeout(() => {
            this.retryTimers.delete(entry.id);
            if (entry.status !== "waiting") return;
            this.queue(entry);
            this.schedulePump();
          }, backoffMs(entry.failures)),
        );
      } else {
        entry.status = "idle";
      }
    }
    this.notify(entry);
    this.schedulePump();
  }

  private finish(entry: Entry, blob: Blob, type: string, fromNetwork: boolean): void {
    if (entry.url) this.deps.revokeUrl(entry.url);
    entry.blob = blob;
    entry.type = type || blob.type;
    entry.url = this.deps.createUrl(blob);
    entry.status = "done";
    entry.progress = 1;
    entry.parts = [];
    entry.chunks.clear();
    entry.got = blob.size;
    entry.total = blob.size;
    entry.failures = 0;
    entry.probed = true;
    entry.fromNetwork = fromNetwork;
    entry.used = this.deps.now();
    if (fromNetwork && !entry.ephemeral) this.storeLater(entry, blob, entry.type);
    this.notify(entry);
    this.evict(entry.kind);
    this.schedulePump();
  }

  /** Forgets the oldest done entries beyond the kind's memory limit that nobody draws. */
  private evict(kind: MediaKind): void {
    const ofKind = [...this.entries.values()].filter((e) => e.kind === kind);
    let excess = ofKind.length - KINDS[kind].memory;
    if (excess <= 0) return;
    const candidates = ofKind
      .filter((e) => e.status === "done" && !e.pinned && e.listeners.size === 0 && e.waiters.size === 0)
      .sort((a, b) => a.used - b.used);
    for (const entry of candidates) {
      if (excess <= 0) break;
      this.forget(entry);
      excess--;
    }
  }

  // ---- parts -------------------------------------------------------------------------------

  private partStore(entry: Entry): PartStore {
    const cache = this.partsCache;
    // Parts are written beside the download, not in its way; dropping them waits for the writes.
    // A part is written after the size record, without which stored parts cannot be read.
    const writes: Promise<unknown>[] = [];
    let sized: Promise<unknown> = Promise.resolve();
    return {
      read: async (key) => {
        if (entry.ephemeral) return null;
        const size = await cache.read(partAddress(key, "size"));
        if (!size) return null;
        let record: { total?: unknown; type?: unknown };
        try {
          record = JSON.parse(await size.blob.text()) as typeof record;
        } catch {
          return null;
        }
        const total = typeof record.total === "number" ? record.total : 0;
        if (total <= 0) return null;
        const chunks = new Map<number, Blob>();
        const found = await Promise.all(
          Array.from({ length: partCount(total) }, (_, i) => cache.read(partAddress(key, i))),
        );
        found.forEach((part, i) => part && chunks.set(i, part.blob));
        cache.scheduleTidy();
        return { total, type: typeof record.type === "string" ? record.type : "", chunks };
      },
      writePart: async (key, index, blob) => {
        if (!entry.ephemeral) writes.push(sized.then(() => cache.write(partAddress(key, index), blob, blob.type)));
      },
      writeSize: async (key, total, type) => {
        if (entry.ephemeral) return;
        const record = new Blob([JSON.stringify({ total, type })], { type: "application/json" });
        sized = cache.write(partAddress(key, "size"), record, "application/json");
        writes.push(sized);
      },
      drop: async (key, total) => {
        const count = partCount(total);
        const keys = [partAddress(key, "size"), ...Array.from({ length: count }, (_, i) => partAddress(key, i))];
        const sizeOf = (k: string) => {
          const index = Number(k.slice(k.lastIndexOf("=") + 1));
          return Number.isInteger(index) ? Math.min(PART_SIZE, total - index * PART_SIZE) : 0;
        };
        void Promise.allSettled(writes.splice(0)).then(() => cache.remove(keys, sizeOf));
      },
    };
  }

  private async answerPart(address: string, key: string, index: number): Promise<PartAnswer> {
    const entry = this.entries.get(key) ?? this.entryFor(address, "media", false);
    const offset = index * PART_SIZE;
    const answer = async (blob: Blob, total: number, type: string): Promise<PartAnswer> => ({
      ok: true,
      total,
      offset,
      type: type || "video/mp4",
      bytes: await blob.arrayBuffer(),
    });
    if (entry.status === "done" && entry.blob) {
      const blob = entry.blob;
      if (offset >= blob.size)
        return { ok: true, total: blob.size, offset, type: entry.type, bytes: new ArrayBuffer(0) };
      return answer(blob.slice(offset, offset + PART_SIZE), blob.size, entry.type);
    }
    const inMemory = entry.chunks.get(index);
    if (inMemory && entry.total > 0) return answer(inMemory, entry.total, entry.type);
    const store = this.partStore(entry);
    const stored = await store.read(key);
    if (stored?.chunks.has(index)) return answer(stored.chunks.get(index) as Blob, stored.total, stored.type);
    let total = stored?.total ?? entry.total;
    if (total <= 0) {
      // The size is not known yet: a one-byte range answer tells it.
      total = await this.sizeOf(entry, offset);
      if (total <= 0) return { ok: false, status: 502 };
    }
    if (offset >= total) return { ok: true, total, offset, type: entry.type, bytes: new ArrayBuffer(0) };
    try {
      const blob = await fetchPart(entry, index, total, this.deps, neverAborted(), sleep);
      entry.chunks.set(index, blob);
      entry.total ||= total;
      if (!stored) await store.writeSize(key, total, entry.type);
      await store.writePart(key, index, blob);
      return answer(blob, total, entry.type);
    } catch (error) {
      return { ok: false, status: error instanceof LoadFailure && error.status > 0 ? error.status : 504 };
    }
  }

  /** Reads the total and type of a file from a one-byte range answer. */
  private async sizeOf(entry: Entry, offset: number): Promise<number> {
    const headers: Record<string, string> = { Range: `bytes=${offset}-${offset}` };
    const token = entry.ours ? this.deps.token() : null;
    if (token) headers.Authorization = `Bearer ${token}`;
    try {
      const response = await this.deps.fetch(entry.key, { headers, cache: "no-store" });
      void response.body?.cancel().catch(() => undefined);
      entry.type = response.headers.get("Content-Type") || entry.type;
      const total = totalOfContentRange(response.headers.get("Content-Range"));
      if (total > 0) entry.total = total;
      return total;
    } catch {
      return 0;
    }
  }
}

function neverAborted(): AbortSignal {
  return new AbortController().signal;
}

function sleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(new DOMException("aborted", "AbortError"));
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(new DOMException("aborted", "AbortError"));
    };
    signal.addEventListener("abort", onAbort, { once: true });
  });
}
