import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NetError } from "../api/errors";
import { LongPollTransport } from "./long_poll";
import type { PollRequest } from "./long_poll";
import { flush } from "./test_fakes";
import type { Frame, LongPollAnswer } from "./types";

interface Call {
  request: PollRequest;
  resolve(answer: LongPollAnswer): void;
  reject(error: unknown): void;
  aborted: boolean;
}

function setup(cursor: () => number | null = () => 5) {
  const calls: Call[] = [];
  const frames: Frame[] = [];
  const states: boolean[] = [];
  const events = { wakes: 0, unsupported: 0 };
  const transport = new LongPollTransport({
    sessionId: "sess",
    poll: (request, signal) =>
      new Promise((resolve, reject) => {
        const call: Call = { request, resolve, reject, aborted: false };
        signal.addEventListener("abort", () => {
          call.aborted = true;
          reject(Object.assign(new Error("aborted"), { name: "AbortError" }));
        });
        calls.push(call);
      }),
    send: async () => ({ events: [] }),
    cursor,
    deliver: (frame) => frames.push(frame),
    onState: (up) => states.push(up),
    onUnsupported: () => (events.unsupported += 1),
    onWake: () => (events.wakes += 1),
  });
  const last = () => calls[calls.length - 1];
  return { transport, calls, frames, states, events, last };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("LongPollTransport", () => {
  it("turns an answer into one updates frame followed by its other frames", async () => {
    const t = setup(() => 7);
    t.transport.start();
    expect(t.last().request).toEqual({ pts: 7, timeout: 25, session: "sess" });
    t.last().resolve({
      updates: [{ kind: "message_new", chatId: "c", pts: 8, ptsCount: 1 }],
      messages: { m1: { id: "m1" } },
      state: { pts: 8 },
      boxes: { c: 3 },
      events: [{ event: "typing", payload: { chat_id: "c" } }],
    });
    await flush();
    expect(t.frames).toEqual([
      {
        event: "updates",
        updates: [{ kind: "message_new", chatId: "c", pts: 8, ptsCount: 1 }],
        messages: { m1: { id: "m1" } },
        chats: {},
        drafts: {},
        state: { pts: 8 },
        boxes: { c: 3 },
      },
      { event: "typing", payload: { chat_id: "c" } },
    ]);
    expect(t.states).toEqual([true]);
  });

  it("asks for a catch-up on tooLong instead of passing updates on", async () => {
    const t = setup();
    t.transport.start();
    t.last().resolve({ tooLong: true, state: { pts: 900 }, updates: [] });
    await flush();
    expect(t.frames).toEqual([{ event: "updates_check" }]);
  });

  it("waits 1 s before the next poll while the engine is still behind the answer", async () => {
    let cursor = 5;
    const t = setup(() => cursor);
    t.transport.start();
    t.last().resolve({ updates: [{ kind: "draft", chatId: "c", pts: 9, ptsCount: 1 }], state: { pts: 9 } });
    await flush();
    expect(t.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.calls).toHaveLength(2);
    cursor = 10;
    t.last().resolve({ updates: [{ kind: "draft", chatId: "c", pts: 10, ptsCount: 1 }], state: { pts: 10 } });
    await flush();
    expect(t.calls).toHaveLength(3);
  });

  it("check aborts the running poll and polls at once with timeout 0, then fires wake", async () => {
    const t = setup();
    t.transport.start();
    t.transport.check();
    await flush();
    expect(t.calls[0].aborted).toBe(true);
    expect(t.last().request.timeout).toBe(0);
    t.last().resolve({});
    await flush();
    expect(t.events.wakes).toBe(1);
    expect(t.last().request.timeout).toBe(25);
  });

  it("checks at once when the ticker notices the computer slept", async () => {
    const t = setup();
    t.transport.start();
    vi.setSystemTime(Date.now() + 120_000);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(t.calls[0].aborted).toBe(true);
    expect(t.last().request.timeout).toBe(0);
  });

  it("backs off 1, 2, 4 … 30 s on failures and resets after a success", async () => {
    const t = setup();
    t.transport.start();
    const waits: number[] = [];
    for (let i = 0; i < 7; i += 1) {
      const before = t.calls.length;
      t.last().reject(new NetError(0, "offline"));
      const start = Date.now();
      while (t.calls.length === before) await vi.advanceTimersByTimeAsync(500);
      waits.push(Date.now() - start);
    }
    expect(waits).toEqual([1_000, 2_000, 4_000, 8_000, 16_000, 30_000, 30_000]);
    expect(t.states).toEqual([]);
    t.last().resolve({});
    await flush();
    const before = t.calls.length;
    t.last().reject(new NetError(0, "offline"));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.calls.length).toBe(before + 1);
    expect(t.states).toEqual([true, false]);
  });

  it("treats a poll outliving its abort timer as a failure", async () => {
    const t = setup();
    t.transport.start();
    await vi.advanceTimersByTimeAsync(35_000);
    expect(t.calls[0].aborted).toBe(true);
    expect(t.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.calls).toHaveLength(2);
  });

  it("stops for good on a 404", async () => {
    const t = setup();
    t.transport.start();
    t.last().reject(new NetError(404, "Not found"));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.calls).toHaveLength(1);
    expect(t.events.unsupported).toBe(1);
    expect(t.transport.send({ event: "typing" })).toBe(false);
  });
});
