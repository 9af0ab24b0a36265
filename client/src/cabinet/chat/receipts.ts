// The receipt sender: one entry per kind and chat holding the newest message to acknowledge.
// An older (or equal) message is ignored; a newer one replaces the target and goes out at once,
// or right after the send in flight. Retryable failures (no answer, 408, 429, 5xx) back off from
// 1 s doubling up to 30 s; other failures drop the entry. A reconnect or the browser coming
// online resends every waiting entry at once.
import { ApiError, NetError } from "../../core/api";

export type ReceiptKind = "read" | "delivered";

interface Entry {
  kind: ReceiptKind;
  chatId: string;
  messageId: string;
  at: number;
  failures: number;
  sending: boolean;
  sentId: string | null;
  timer: ReturnType<typeof setTimeout> | null;
}

export type ReceiptPost = (kind: ReceiptKind, chatId: string, messageId: string) => Promise<unknown>;

function statusOf(error: unknown): number | null {
  if (error instanceof ApiError || error instanceof NetError) return error.status;
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" ? status : null;
}

function retryable(status: number | null): boolean {
  return status === 0 || status === 408 || status === 429 || (status !== null && status >= 500);
}

export const backoffMs = (failures: number) => Math.min(30_000, 1_000 * 2 ** (failures - 1));

export class ReceiptSender {
  private readonly entries = new Map<string, Entry>();
  private readonly latest = new Map<string, number>();

  constructor(private readonly post: ReceiptPost) {}

  /** Acknowledges a message; `createdAt` orders targets of one chat. */
  send(kind: ReceiptKind, chatId: string, messageId: string, createdAt: string): void {
    const at = Date.parse(createdAt);
    const key = `${kind}:${chatId}`;
    const entry = this.entries.get(key);
    if (entry && !(at > entry.at)) return;
    if (!entry && (this.latest.get(key) ?? -Infinity) >= at) return;
    this.latest.set(key, at);
    if (entry) {
      entry.messageId = messageId;
      entry.at = at;
      entry.failures = 0;
      if (entry.timer !== null) clearTimeout(entry.timer);
      entry.timer = null;
      if (!entry.sending) void this.run(entry);
      return;
    }
    const fresh: Entry = { kind, chatId, messageId, at, failures: 0, sending: false, sentId: null, timer: null };
    this.entries.set(key, fresh);
    void this.run(fresh);
  }

  /** The newest message acknowledged (or waiting) for a chat, as its time in ms. */
  lastAt(kind: ReceiptKind, chatId: string): number | null {
    return this.latest.get(`${kind}:${chatId}`) ?? null;
  }

  /** Reconnected or back online: every waiting entry goes out now. */
  resendAll(): void {
    for (const entry of this.entries.values()) {
      if (entry.sending) continue;
      if (entry.timer !== null) clearTimeout(entry.timer);
      entry.timer = null;
      entry.failures = 0;
      void this.run(entry);
    }
  }

  get size(): number {
    return this.entries.size;
  }

  private async run(entry: Entry): Promise<void> {
    const key = `${entry.kind}:${entry.chatId}`;
    const target = entry.messageId;
    entry.sending = true;
    let error: unknown = null;
    try {
      await this.post(entry.kind, entry.chatId, target);
    } catch (e) {
      error = e ?? new Error("failed");
    }
    entry.sending = false;
    if (this.entries.get(key) !== entry) return;
    if (entry.messageId !== target) {
      void this.run(entry);
      return;
    }
    if (error === null) {
      this.entries.delete(key);
      return;
    }
    if (retryable(statusOf(error))) {
      entry.failures += 1;
      entry.timer = setTimeout(() => {
        entry.timer = null;
        void this.run(entry);
      }, backoffMs(entry.failures));
      return;
    }
    this.entries.delete(key);
  }
}
