// The run loop of a store kept current from the server: one run at a time, requests made during a
// run collapse into one follow-up, failures back off, and a run is asked for again when the last
// one is older than the stale limit. The store says what a run is; the loop says when.

export type SyncRunResult = "done" | "again" | "stale";

export interface SyncLoopOptions {
  /** Whether a run may start now (an account, the rights); otherwise the request is dropped. */
  canRun(): boolean;
  /**
   * One run. "again" asks for a follow-up at once (a truncated answer), "stale" means the answer
   * was dropped (the account changed meanwhile). Throws when the run failed.
   */
  run(): Promise<SyncRunResult>;
  /** A failed run; `failures` counts the failures in a row. */
  onFailure(error: unknown, failures: number): void;
  /** The wait after `failures` failures in a row. */
  backoffMs(failures: number): number;
  /** A run is due on focus or visibility once the last one started this long ago. */
  staleAfterMs: number;
}

/** Doubling back-off from 2 s up to 60 s. */
export function doublingBackoff(failures: number): number {
  return Math.min(1000 * 2 ** failures, 60000);
}

export class SyncLoop {
  private running = false;
  private runAgain = false;
  private failures = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastStartedAt = 0;
  private currentRun: Promise<void> | null = null;

  constructor(private readonly options: SyncLoopOptions) {}

  /** A run in `delay` ms; during a run, one follow-up after it. */
  request(delay = 0): void {
    if (this.running) {
      this.runAgain = true;
      return;
    }
    this.schedule(delay);
  }

  /** A run now when the last one is older than the stale limit and the page is visible. */
  requestIfStale(): void {
    if (typeof document !== "undefined" && document.visibilityState === "hidden") return;
    if (Date.now() - this.lastStartedAt >= this.options.staleAfterMs) this.request(0);
  }

  /** Whether a run is waiting on its timer. */
  get scheduled(): boolean {
    return this.timer !== null;
  }

  /** The run in flight, for callers that want to wait for it. */
  get syncing(): Promise<void> | null {
    return this.currentRun;
  }

  /** Forgets the pending run and the failures (the account changed). */
  reset(): void {
    this.clearTimer();
    this.failures = 0;
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  // Ignores `running`: a follow-up is scheduled by the run that has just ended.
  private schedule(delay: number): void {
    this.clearTimer();
    this.timer = setTimeout(() => void this.start(), delay);
  }

  private start(): Promise<void> {
    const run = this.runOnce();
    this.currentRun = run;
    void run.finally(() => {
      if (this.currentRun === run) this.currentRun = null;
    });
    return run;
  }

  private async runOnce(): Promise<void> {
    this.clearTimer();
    if (this.running || !this.options.canRun()) return;
    this.running = true;
    this.lastStartedAt = Date.now();
    try {
      const result = await this.options.run();
      if (result === "stale") return;
      if (result === "again") this.runAgain = true;
      this.failures = 0;
    } catch (error) {
      this.failures += 1;
      this.options.onFailure(error, this.failures);
      this.runAgain = false;
      this.running = false;
      this.schedule(this.options.backoffMs(this.failures));
    } finally {
      this.running = false;
      if (this.runAgain) {
        this.runAgain = false;
        this.schedule(0);
      }
    }
  }
}
