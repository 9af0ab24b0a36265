import { savedAccountKey } from "./account_key";
import type { OfflineCache } from "./offline_cache";
import { onPageHide } from "./page_hide";

/** Where a flush goes: an `OfflineCache`, or a store's injected writer in tests. */
export type CacheWriter = Pick<OfflineCache, "write">;

export interface CacheFlush {
  entries: Iterable<readonly [string, unknown]>;
  deletes?: Iterable<string>;
}

/**
 * The device copy of a store: the write rules every cache owner follows. Each change restarts the
 * delay, bound to the saved account key of that moment; when it fires, or at once when the page
 * hides, the flush is written in one transaction only if that key is still the current saved
 * account key. `collect` may answer null to write nothing (no data yet, another account).
 */
export class CacheWriteScheduler {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private boundKey: string | null = null;
  private stopPageHide: (() => void) | null = null;

  constructor(
    private readonly cache: CacheWriter,
    private readonly delayMs: number,
    /** Builds the flush for an account key (trimmed as the owner requires). */
    private readonly collect: (accountKey: string) => CacheFlush | null,
    private readonly currentKey: () => string | null = () => savedAccountKey(),
    /** Whether to flush on the page's own hide signal; false for an owner that wires its own. */
    private readonly watchPageHide = true,
  ) {}

  /** A change happened: (re)start the delay. Nothing is scheduled without a saved account key. */
  schedule(): void {
    this.cancel();
    const key = this.currentKey();
    if (key === null) return;
    this.boundKey = key;
    this.timer = setTimeout(() => void this.flush(), this.delayMs);
    if (this.watchPageHide && !this.stopPageHide) this.stopPageHide = onPageHide(() => void this.flush());
  }

  get pending(): boolean {
    return this.boundKey !== null;
  }

  /** Drops the pending write (the account changed). */
  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.boundKey = null;
  }

  /** Writes the pending flush now; resolves true when something was written. */
  async flush(): Promise<boolean> {
    const key = this.boundKey;
    this.cancel();
    if (key === null || key !== this.currentKey()) return false;
    const batch = this.collect(key);
    if (!batch) return false;
    return this.cache.write(batch.entries, batch.deletes ?? []);
  }

  /** Stops listening for the page-hide signal and drops the pending write. */
  dispose(): void {
    this.cancel();
    this.stopPageHide?.();
    this.stopPageHide = null;
  }
}
