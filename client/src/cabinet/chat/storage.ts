// The chat storage: a key-value store for the outbox, drafts and the feed's numbers. With the
// app lock off it is the browser's localStorage. The lock's contract is kept here so the lock can
// plug in: while it checks or is locked, reads give nothing and writes are dropped; while it is
// unlocked, values live in memory (the lock seals and stores them).
import type { KeyValueStorage } from "../../core/realtime";

export type LockState = "off" | "checking" | "locked" | "unlocked";

export class ChatStorage implements KeyValueStorage {
  private lock: LockState = "off";
  private memory = new Map<string, string>();

  constructor(
    private readonly backing: () => Storage | null = () => (typeof localStorage === "undefined" ? null : localStorage),
  ) {}

  get state(): LockState {
    return this.lock;
  }

  /** The app lock tells its state; locking drops the memory copy. */
  setLockState(state: LockState, opened?: Iterable<readonly [string, string]>): void {
    this.lock = state;
    if (state !== "unlocked") this.memory.clear();
    if (state === "unlocked" && opened) this.memory = new Map(opened);
  }

  getItem(key: string): string | null {
    if (this.lock === "checking" || this.lock === "locked") return null;
    if (this.lock === "unlocked") return this.memory.get(key) ?? null;
    try {
      return this.backing()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  setItem(key: string, value: string): void {
    if (this.lock === "checking" || this.lock === "locked") return;
    if (this.lock === "unlocked") {
      this.memory.set(key, value);
      return;
    }
    try {
      this.backing()?.setItem(key, value);
    } catch {
      // quota or private mode: the messenger works without it
    }
  }

  removeItem(key: string): void {
    if (this.lock === "checking" || this.lock === "locked") return;
    if (this.lock === "unlocked") {
      this.memory.delete(key);
      return;
    }
    try {
      this.backing()?.removeItem(key);
    } catch {
      // ignored as above
    }
  }
}

/** The page's one chat storage. */
export const chatStorage = new ChatStorage();
