import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, NetError } from "../../core/api";
import { ReceiptSender } from "./receipts";

const at = (n: number) => new Date(Date.UTC(2026, 11, 1, 10, 0, n)).toISOString();

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ReceiptSender", () => {
  it("re-sends for the newer target after the send in flight and ignores older ones", async () => {
    const first = deferred();
    const post = vi.fn().mockReturnValueOnce(first.promise).mockResolvedValue({});
    const sender = new ReceiptSender(post);
    sender.send("read", "c", "m10", at(10));
    sender.send("read", "c", "m12", at(12));
    expect(post).toHaveBeenCalledTimes(1);
    first.resolve();
    await vi.runAllTimersAsync();
    expect(post.mock.calls.map((c) => c[2])).toEqual(["m10", "m12"]);
    sender.send("read", "c", "m11", at(11));
    await vi.runAllTimersAsync();
    expect(post).toHaveBeenCalledTimes(2);
    // Kinds and chats are separate entries.
    sender.send("delivered", "c", "m11", at(11));
    sender.send("read", "d", "m1", at(1));
    await vi.runAllTimersAsync();
    expect(post).toHaveBeenCalledTimes(4);
  });

  const retries: Array<[string, unknown, boolean]> = [
    ["no answer", new NetError(0, "Нет сети"), true],
    ["408", new ApiError(408, "x"), true],
    ["429", new ApiError(429, "x"), true],
    ["503", new ApiError(503, "x"), true],
    ["403", new ApiError(403, "x"), false],
    ["404", new ApiError(404, "x"), false],
  ];
  for (const [name, error, retried] of retries)
    it(`${retried ? "retries" : "drops"} after ${name}`, async () => {
      const post = vi.fn().mockRejectedValueOnce(error).mockResolvedValue({});
      const sender = new ReceiptSender(post);
      sender.send("delivered", "c", "m1", at(1));
      await vi.advanceTimersByTimeAsync(0);
      expect(sender.size).toBe(retried ? 1 : 0);
      await vi.advanceTimersByTimeAsync(1_000);
      expect(post).toHaveBeenCalledTimes(retried ? 2 : 1);
      expect(sender.size).toBe(0);
    });

  it("backs off doubling up to 30 s and resends at once on a reconnect", async () => {
    const post = vi.fn().mockRejectedValue(new NetError(0, "Нет сети"));
    const sender = new ReceiptSender(post);
    sender.send("read", "c", "m1", at(1));
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(1_000 + 2_000 + 4_000);
    expect(post).toHaveBeenCalledTimes(4);
    await vi.advanceTimersByTimeAsync(7_999);
    expect(post).toHaveBeenCalledTimes(4);
    sender.resendAll();
    await vi.advanceTimersByTimeAsync(0);
    expect(post).toHaveBeenCalledTimes(5);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(post).toHaveBeenCalledTimes(6); // failures were reset: the next wait is 1 s again
  });
});
