// The account's disk caches of chat media in Cache Storage: one per kind, plus the parts cache.
// Request keys are tokenless absolute addresses; every stored answer carries its last use and
// its size, so a tidy-up can keep the cache within its budget without reading the bodies.
import { SIZE_HEADER, TIDY_DELAY_MS, USED_HEADER, USE_REFRESH_MS } from "./model";

export interface DiskCacheDeps {
  /** Cache Storage, or null where the browser has none. */
  caches: () => CacheStorage | null;
  /** The full cache name for a suffix, or undefined when no disk cache may be used now. */
  cacheName: (suffix: string) => string | undefined;
  now: () => number;
}

export interface StoredFile {
  blob: Blob;
  type: string;
}

export interface DiskLimits {
  /** The cache name's suffix ("chat-media"). */
  suffix: string;
  budget: number;
  maxAgeMs: number;
  /** Larger files are not stored. */
  maxFile: number;
  /** The parts cache is tidied once per page; the kinds' caches after writes. */
  tidyOncePerPage?: boolean;
}

/** A budgeted cache of one purpose ("chat-media", "chat-avatars", "chat-media-parts"). */
export class DiskCache {
  /** Bytes stored, as last measured and counted since; null until measured. */
  private known: number | null = null;
  private account: string | undefined;
  private tidyTimer: ReturnType<typeof setTimeout> | null = null;
  private tidying: Promise<void> | null = null;
  private tidiedOnce = false;
  private opened: { name: string; cache: Promise<Cache> } | null = null;

  constructor(
    private readonly deps: DiskCacheDeps,
    private readonly limits: DiskLimits,
  ) {}

  /** The cache to use now, or null (no Cache Storage, an operator's view, the app lock). */
  private async open(): Promise<Cache | null> {
    const storage = this.deps.caches();
    const name = this.deps.cacheName(this.limits.suffix);
    if (!storage || !name) return null;
    if (name !== this.account) {
      this.account = name;
      this.known = null;
      this.tidiedOnce = false;
    }
    // One open per cache name: every read and write of a page goes to the same cache.
    if (this.opened?.name !== name) this.opened = { name, cache: storage.open(name) };
    try {
      return await this.opened.cache;
    } catch {
      this.opened = null;
      return null;
    }
  }

  available(): boolean {
    return this.deps.caches() !== null && this.deps.cacheName(this.limits.suffix) !== undefined;
  }

  /** A stored file; its use time is refreshed when more than a day old. */
  async read(key: string): Promise<StoredFile | null> {
    const cache = await this.open();
    if (!cache) return null;
    try {
      const response = await cache.match(key);
      if (!response) return null;
      const used = Number(response.headers.get(USED_HEADER) ?? 0);
      const type = response.headers.get("Content-Type") ?? "";
      const blob = await response.blob();
      if (this.deps.now() - used > USE_REFRESH_MS) {
        await cache.put(key, this.answer(blob, type)).catch(() => undefined);
      }
      return { blob, type: type || blob.type };
    } catch {
      return null;
    }
  }

  /** Stores a file unless it is larger than the kind's largest; false when not stored. */
  async write(key: string, blob: Blob, type: string): Promise<boolean> {
    if (blob.size > this.limits.maxFile) return false;
    const cache = await this.open();
    if (!cache) return false;
    try {
      // A key written again counts twice until the next tidy-up measures the cache.
      await cache.put(key, this.answer(blob, type));
      if (this.known !== null) this.known += blob.size;
      if (this.known === null || this.known > this.limits.budget) this.scheduleTidy();
      return true;
    } catch {
      return false;
    }
  }

  /** Deletes keys of known sizes (the parts of a finished file), all at once. */
  async remove(keys: string[], size: (key: string) => number): Promise<void> {
    const cache = await this.open();
    if (!cache) return;
    await Promise.all(
      keys.map(async (key) => {
        try {
          if ((await cache.delete(key)) && this.known !== null) this.known -= size(key);
        } catch {
          // a key that cannot be deleted is left to the tidy-up
        }
      }),
    );
  }

  private answer(blob: Blob, type: string): Response {
    return new Response(blob, {
      headers: {
        "Content-Type": type || blob.type || "application/octet-stream",
        [USED_HEADER]: String(this.deps.now()),
        [SIZE_HEADER]: String(blob.size),
      },
    });
  }

  /** The parts cache tidies once per page; the kinds' caches after writes, 3 s later. */
  scheduleTidy(): void {
    if (this.limits.tidyOncePerPage && this.tidiedOnce) return;
    if (this.tidyTimer !== null) return;
    this.tidyTimer = setTimeout(() => {
      this.tidyTimer = null;
      void this.tidy();
    }, TIDY_DELAY_MS);
  }

  /** One at a time: drops entries past their age, then the oldest down to 90 % of the budget. */
  tidy(): Promise<void> {
    if (this.tidying) return this.tidying;
    this.tidiedOnce = true;
    this.tidying = this.runTidy().finally(() => {
      this.tidying = null;
    });
    return this.tidying;
  }

  private async runTidy(): Promise<void> {
    const cache = await this.open();
    if (!cache) return;
    try {
      const rows: Array<{ request: Request; used: number; size: number }> = [];
      for (const request of await cache.keys()) {
        const response = await cache.match(request);
        if (!response) continue;
        rows.push({
          request,
          used: Number(response.headers.get(USED_HEADER) ?? 0),
          size: Number(response.headers.get(SIZE_HEADER) ?? 0),
        });
      }
      rows.sort((a, b) => a.used - b.used);
      let total = rows.reduce((sum, row) => sum + row.size, 0);
      const now = this.deps.now();
      const target = this.limits.budget * 0.9;
      let over = total > this.limits.budget;
      for (const row of rows) {
        const old = now - row.used > this.limits.maxAgeMs;
        if (!old && !(over && total > target)) continue;
        if (await cache.delete(row.request)) total -= row.size;
        if (total <= target) over = false;
      }
      this.known = total;
    } catch {
      this.known = null;
    }
  }

  /** For tests and the benchmark: the measured total. */
  measured(): number | null {
    return this.known;
  }
}
