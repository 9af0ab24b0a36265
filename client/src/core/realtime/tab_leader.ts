// One leader tab per account, elected with an exclusive Web Lock. Only the leader holds the
// network connection; the others follow through a broadcast channel.
import { makeTabId } from "./ids";

interface LockManagerLike {
  request(
    name: string,
    options: { signal?: AbortSignal; steal?: boolean; mode?: "exclusive" },
    callback: (lock: unknown) => Promise<unknown> | unknown,
  ): Promise<unknown>;
}

type ChannelCtor = new (name: string) => BroadcastChannel;

export interface TabLeaderOptions {
  locks?: LockManagerLike | null;
  BroadcastChannel?: ChannelCtor | null;
}

const CHANNEL_PREFIX = "orvex-tab-leader:";

function defaultLocks(): LockManagerLike | null {
  const nav = (globalThis as { navigator?: { locks?: LockManagerLike } }).navigator;
  return nav?.locks && typeof nav.locks.request === "function" ? nav.locks : null;
}

function defaultChannel(): ChannelCtor | null {
  return typeof BroadcastChannel === "function" ? BroadcastChannel : null;
}

export class TabLeader {
  readonly tabId = makeTabId();
  readonly supported: boolean;
  private readonly locks: LockManagerLike | null;
  private readonly Channel: ChannelCtor | null;
  private leader = false;
  private key: string | null = null;
  private channel: BroadcastChannel | null = null;
  private pending: AbortController | null = null;
  private releaseLock: (() => void) | null = null;
  // Bumped on every new request so that a late grant of an abandoned request lets go at once.
  private requestSeq = 0;
  private readonly listeners = new Set<(leader: boolean) => void>();

  constructor(options: TabLeaderOptions = {}) {
    this.locks = options.locks === undefined ? defaultLocks() : options.locks;
    this.Channel = options.BroadcastChannel === undefined ? defaultChannel() : options.BroadcastChannel;
    this.supported = this.locks !== null && this.Channel !== null;
  }

  get isLeader(): boolean {
    return this.leader;
  }

  onChange(listener: (leader: boolean) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  start(key: string): void {
    if (this.key === key && (this.pending !== null || this.leader)) return;
    this.stop();
    this.key = key;
    if (!this.supported) {
      // Without locks every tab holds its own connection.
      this.setLeader(true);
      return;
    }
    const channel = new this.Channel!(CHANNEL_PREFIX + key);
    channel.onmessage = (event: MessageEvent) => this.onMessage(event.data);
    this.channel = channel;
    this.request(false);
  }

  stop(): void {
    this.requestSeq += 1;
    this.pending?.abort();
    this.pending = null;
    if (this.channel) {
      this.channel.onmessage = null;
      this.channel.close();
      this.channel = null;
    }
    this.release();
    this.key = null;
    this.setLeader(false);
  }

  /** Takes the lead at once, stealing the lock from the current leader. */
  claim(): void {
    if (!this.supported || this.key === null || this.leader) return;
    this.pending?.abort();
    this.pending = null;
    this.request(true);
    this.channel?.postMessage({ t: "claimed", tab: this.tabId });
  }

  private request(steal: boolean): void {
    const key = this.key;
    if (key === null || !this.locks) return;
    const seq = ++this.requestSeq;
    const controller = new AbortController();
    if (!steal) this.pending = controller;
    // The lock API refuses `steal` together with a signal.
    const options = steal ? { steal: true } : { signal: controller.signal };
    this.locks
      .request(CHANNEL_PREFIX + key, options, () => {
        if (seq !== this.requestSeq || controller.signal.aborted) return undefined;
        this.pending = null;
        const held = new Promise<void>((resolve) => {
          this.releaseLock = resolve;
        });
        this.setLeader(true);
        return held;
      })
      .catch(() => {
        // Aborted requests and stolen locks end here; the "claimed" message drives the rest.
      });
  }

  private onMessage(data: unknown): void {
    const msg = data as { t?: unknown; tab?: unknown } | null;
    if (!msg || msg.t !== "claimed" || msg.tab === this.tabId || !this.leader) return;
    this.release();
    this.setLeader(false);
    // Queue again so that this tab leads once the claimer goes away.
    this.request(false);
  }

  private release(): void {
    const release = this.releaseLock;
    this.releaseLock = null;
    release?.();
  }

  private setLeader(value: boolean): void {
    if (this.leader === value) return;
    this.leader = value;
    for (const listener of [...this.listeners]) listener(value);
  }
}
