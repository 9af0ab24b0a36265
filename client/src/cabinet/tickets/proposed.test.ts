import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Ticket } from "./model";
import { ProposedQueue } from "./proposed";
import { TicketStore } from "./store";
import { FakeAccounts, harness, ticket } from "./test_fixtures";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const proposedTicket = (id: string) => ticket(id, undefined, { status: "proposed" });

async function setup(answers: Array<Ticket[] | Error>, accounts = new FakeAccounts()) {
  const proposed = vi.fn(async () => {
    const next = answers.length > 1 ? answers.shift()! : answers[0];
    if (next instanceof Error) throw next;
    return next;
  });
  const h = harness(
    { sync: async () => ({ tickets: [], deletedIds: [], serverTime: "S", nextSinceId: null, truncated: false }) },
    { accounts },
  );
  const store = new TicketStore(h.deps);
  const queue = new ProposedQueue({ api: { proposed }, store, realtime: h.realtime });
  queue.ensureStarted();
  await vi.advanceTimersByTimeAsync(0);
  return { ...h, queue, proposed, store };
}

const ids = (q: ProposedQueue) => q.state.getState().list.map((t) => t.id);

describe("ProposedQueue", () => {
  it("keeps ids hidden on this device out of the list until the server's answer drops them", async () => {
    const { queue, realtime } = await setup([
      [proposedTicket("a"), proposedTicket("b")],
      [proposedTicket("a"), proposedTicket("b")],
      [proposedTicket("b")],
      [proposedTicket("a"), proposedTicket("b")],
    ]);
    expect(ids(queue)).toEqual(["a", "b"]);
    queue.hide(["a"]);
    expect(ids(queue)).toEqual(["b"]);
    // Still in the server's answer: stays hidden.
    realtime.emit({ event: "resource_changed", payload: { resource: "tickets" } });
    await vi.advanceTimersByTimeAsync(300);
    expect(ids(queue)).toEqual(["b"]);
    // Gone from the answer: forgotten, so a later return shows it again.
    queue.retry();
    await vi.advanceTimersByTimeAsync(0);
    queue.retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(ids(queue)).toEqual(["a", "b"]);
  });

  it("unhide puts the ticket back first", async () => {
    const { queue } = await setup([[proposedTicket("a"), proposedTicket("b")]]);
    queue.hide(["b"]);
    queue.unhide(proposedTicket("b"));
    expect(ids(queue)).toEqual(["b", "a"]);
  });

  it("a failure keeps the list and shows the message or the fixed text", async () => {
    const { queue } = await setup([[proposedTicket("a")], new Error("")]);
    queue.retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(queue.state.getState()).toMatchObject({ ready: true, error: "Не удалось загрузить очередь." });
    expect(ids(queue)).toEqual(["a"]);
  });

  it("an account change empties the queue and reloads for the new account", async () => {
    const accounts = new FakeAccounts("u1:c1");
    const { queue, proposed } = await setup([[proposedTicket("a")], [proposedTicket("c2")]], accounts);
    queue.hide(["a"]);
    accounts.switchTo("u1:c2");
    expect(queue.state.getState()).toMatchObject({ list: [], ready: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(ids(queue)).toEqual(["c2"]);
    expect(proposed).toHaveBeenCalledTimes(2);
  });

  it("refreshes every 15 s only while a screen uses it", async () => {
    const { queue, proposed } = await setup([[]]);
    const release = queue.use();
    await vi.advanceTimersByTimeAsync(30_001);
    expect(proposed).toHaveBeenCalledTimes(3);
    release();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(proposed).toHaveBeenCalledTimes(3);
  });
});
