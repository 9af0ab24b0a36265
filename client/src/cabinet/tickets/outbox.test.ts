import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ticketsApi } from "./api";
import type { Ticket, TicketDraft } from "./model";
import { TicketOutbox } from "./outbox";
import { TicketStore } from "./store";
import { FakeAccounts, harness } from "./test_fixtures";

// The HTTP boundary: a small ticket server behind a faked fetch. Each POST takes the next planned
// outcome; "lost" stores the ticket and then drops the answer, as a cut connection does.
type Outcome = "ok" | "offline" | "lost" | number;

class TicketServer {
  tickets = new Map<string, Ticket>();
  plan: Outcome[] = [];
  posts: Array<{ key: string | null; body: Record<string, unknown> }> = [];
  private seq = 0;

  fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = new URL(String(input), "http://localhost");
    const method = init?.method ?? "GET";
    if (url.pathname.endsWith("/tickets/sync")) {
      return Response.json({ tickets: [...this.tickets.values()], deletedIds: [], serverTime: "S", truncated: false });
    }
    if (!url.pathname.endsWith("/tickets") || method !== "POST") return new Response("", { status: 404 });
    const headers = new Headers(init?.headers);
    const body = JSON.parse(String(init?.body)) as Record<string, unknown>;
    this.posts.push({ key: headers.get("Idempotency-Key"), body });
    const outcome = this.plan.length ? this.plan.shift()! : "ok";
    if (outcome === "offline") throw new TypeError("Failed to fetch");
    if (typeof outcome === "number") {
      return Response.json({ error: "refused", message: outcome === 422 ? "Укажите объект" : "" }, { status: outcome });
    }
    const id = String(body.id);
    let stored = this.tickets.get(id);
    if (!stored) {
      this.seq += 1;
      stored = {
        ...(body as unknown as Ticket),
        id,
        shortId: String(this.seq),
        status: "new",
        createdAt: "2026-03-02T12:00:00.000Z",
        updatedAt: "2026-03-02T12:00:00.000Z",
        photos: [],
        timeline: [],
        completionReportMediaUrls: [],
        source: "manual",
      } as Ticket;
      this.tickets.set(id, stored);
    }
    if (outcome === "lost") throw new TypeError("Failed to fetch");
    return Response.json(stored, { status: 201 });
  });
}

const draft: TicketDraft = {
  objectId: "o1",
  objectName: "ул. Мира, 5",
  liftId: "l1",
  liftName: "Подъезд 1",
  liftNumber: "1",
  description: "Застряли в кабине",
  ticketType: "stuck",
};

let server: TicketServer;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-02T12:00:00.000Z"));
  localStorage.clear();
  server = new TicketServer();
  vi.stubGlobal("fetch", server.fetch);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

async function setup(accounts = new FakeAccounts()) {
  const h = harness(ticketsApi, { accounts });
  const store = new TicketStore(h.deps);
  const outbox = new TicketOutbox({
    api: ticketsApi,
    store,
    accounts,
    realtime: h.realtime,
    storage: localStorage,
  });
  outbox.wire();
  await vi.advanceTimersByTimeAsync(0);
  return { ...h, store, outbox };
}

const stored = (key = "u1:c1") => JSON.parse(localStorage.getItem(`orvex-tickets-outbox:${key}`) ?? "null");

describe("sending a ticket created offline", () => {
  it("shows the preview at once as pending, keeps retrying without a connection, then shows the server's ticket", async () => {
    server.plan = ["offline", "offline", "offline"];
    const { store, outbox } = await setup();
    const id = outbox.createTicket(draft);
    const shown = store.state.getState().list.find((t) => t.id === id)!;
    expect(shown).toMatchObject({ shortId: "", status: "new", description: draft.description, creatorId: "u1" });
    expect(store.state.getState().local[id]).toEqual({ state: "sending" });
    expect(stored()).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(0);
    expect(outbox.snapshot()[0]).toMatchObject({ state: "queued", waits: 1 });
    await vi.advanceTimersByTimeAsync(2000 + 4000 + 8000);
    expect(server.posts).toHaveLength(4);
    expect(server.posts.every((p) => p.key === id && p.body.id === id)).toBe(true);
    expect(store.state.getState().list.find((t) => t.id === id)?.shortId).toBe("1");
    expect(store.isLocal(id)).toBe(false);
    expect(localStorage.getItem("orvex-tickets-outbox:u1:c1")).toBeNull();
  });

  it("waits 60 s between attempts after the sixth miss and never gives up", async () => {
    server.plan = Array<Outcome>(10).fill("offline");
    const { outbox } = await setup();
    outbox.createTicket(draft);
    await vi.advanceTimersByTimeAsync(0);
    const waits = [2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 60000];
    for (const wait of waits) {
      const before = server.posts.length;
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(server.posts.length).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(server.posts.length).toBe(before + 1);
    }
    expect(outbox.snapshot()[0]).toMatchObject({ state: "queued", waits: 10 });
  });

  it("retries 429 and 408 like a lost connection", async () => {
    server.plan = [429, 408, 429];
    const { store, outbox } = await setup();
    const id = outbox.createTicket(draft);
    await vi.advanceTimersByTimeAsync(2000 + 4000 + 8000);
    expect(server.posts).toHaveLength(4);
    expect(store.isLocal(id)).toBe(false);
  });

  it("a third server error in a row is final; retry starts the count again", async () => {
    server.plan = [500, 503, 502, 500];
    const { store, outbox } = await setup();
    const id = outbox.createTicket(draft);
    await vi.advanceTimersByTimeAsync(2000 + 4000);
    expect(server.posts).toHaveLength(3);
    expect(outbox.snapshot()[0]).toMatchObject({ state: "failed", failureStatus: 502, serverErrors: 3 });
    expect(store.state.getState().local[id]).toEqual({ state: "failed", error: "Не удалось создать заявку." });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(server.posts).toHaveLength(3);

    outbox.retryTicket(id);
    expect(store.state.getState().local[id]).toEqual({ state: "sending" });
    await vi.advanceTimersByTimeAsync(2000);
    expect(server.posts).toHaveLength(5);
    expect(server.tickets.size).toBe(1);
    expect(store.isLocal(id)).toBe(false);
  });

  it("a lost answer followed by a retry leaves exactly one ticket on the server", async () => {
    server.plan = ["lost"];
    const { store, outbox } = await setup();
    const id = outbox.createTicket(draft);
    await vi.advanceTimersByTimeAsync(0);
    expect(server.tickets.size).toBe(1);
    expect(store.isLocal(id)).toBe(true);
    await vi.advanceTimersByTimeAsync(2000);
    expect(server.posts).toHaveLength(2);
    expect(server.tickets.size).toBe(1);
    expect(store.state.getState().list.filter((t) => t.id === id)).toHaveLength(1);
    expect(store.state.getState().list[0].shortId).toBe("1");
  });

  it.each([
    [422, true],
    [400, true],
    [403, false],
  ])("a refusal with %i is final and offers correction: %s", async (status, correctable) => {
    server.plan = [status];
    const { store, outbox } = await setup();
    const id = outbox.createTicket(draft);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.getState().local[id]?.state).toBe("failed");
    expect(outbox.editableDraft(id) !== null).toBe(correctable);
    if (!correctable) {
      expect(() => outbox.resubmitTicket(id, draft)).toThrow("Сначала проверьте результат отправки заявки.");
      return;
    }
    outbox.resubmitTicket(id, { ...draft, description: "Исправлено" });
    expect(store.state.getState().list[0].description).toBe("Исправлено");
    await vi.advanceTimersByTimeAsync(0);
    expect(server.posts.map((p) => p.key)).toEqual([id, id]);
    expect(server.tickets.get(id)?.description).toBe("Исправлено");
    expect(store.isLocal(id)).toBe(false);
  });

  it("discarding removes the item and the store's record", async () => {
    server.plan = [403];
    const { store, outbox } = await setup();
    const id = outbox.createTicket(draft);
    await vi.advanceTimersByTimeAsync(0);
    outbox.discardTicket(id);
    expect(store.state.getState().list).toEqual([]);
    expect(outbox.snapshot()).toEqual([]);
    expect(localStorage.getItem("orvex-tickets-outbox:u1:c1")).toBeNull();
  });
});

describe("the queue across page loads", () => {
  it("a reload turns an item cut off while sending back into queued and sends it once more", async () => {
    server.plan = ["offline"];
    const first = await setup();
    const id = first.outbox.createTicket(draft);
    const item = stored()[0];
    localStorage.setItem("orvex-tickets-outbox:u1:c1", JSON.stringify([{ ...item, state: "sending" }]));

    const second = await setup();
    expect(second.store.state.getState().list.some((t) => t.id === id)).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(server.tickets.size).toBe(1);
    expect(second.store.isLocal(id)).toBe(false);
  });

  it("a failed item comes back as failed with its message", async () => {
    server.plan = [403];
    const first = await setup();
    const id = first.outbox.createTicket(draft);
    await vi.advanceTimersByTimeAsync(0);
    const second = await setup();
    expect(second.store.state.getState().local[id]).toEqual({ state: "failed", error: "Не удалось создать заявку." });
  });

  it("a queue is read only for its own account and written only for a saved one", async () => {
    server.plan = ["offline", "offline"];
    const accounts = new FakeAccounts("u1:c1");
    const { store, outbox } = await setup(accounts);
    const id = outbox.createTicket(draft);
    accounts.switchTo("u1:c2");
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.getState().list).toEqual([]);
    expect(stored("u1:c1")).toHaveLength(1);

    const support = new FakeAccounts("u9:c1", false);
    const other = await setup(support);
    other.outbox.createTicket(draft);
    expect(localStorage.getItem("orvex-tickets-outbox:u9:c1")).toBeNull();
    expect(id).toBeTruthy();
  });

  it("an item whose ticket a sync already brought is dropped, so the next load shows the real ticket", async () => {
    server.plan = [403];
    const { store, outbox, realtime } = await setup();
    const id = outbox.createTicket(draft);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.getState().local[id]?.state).toBe("failed");
    // Another device (or an earlier page) got it through: the server has it now.
    server.tickets.set(id, { ...store.state.getState().list[0], shortId: "77", updatedAt: "2026-03-02T12:01:00.000Z" });
    realtime.connect();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.isLocal(id)).toBe(false);
    expect(outbox.snapshot()).toEqual([]);
    expect(localStorage.getItem("orvex-tickets-outbox:u1:c1")).toBeNull();

    const next = await setup();
    expect(next.store.isLocal(id)).toBe(false);
  });

  it("an item still sending when a sync brings its ticket is dropped, not failed, when the send then fails", async () => {
    let answer!: (r: Response) => void;
    const { store, outbox, realtime } = await setup();
    server.fetch.mockImplementationOnce(() => new Promise<Response>((resolve) => (answer = resolve)));
    const id = outbox.createTicket(draft);
    server.tickets.set(id, { ...store.state.getState().list[0], shortId: "9" });
    realtime.connect();
    await vi.advanceTimersByTimeAsync(0);
    answer(Response.json({ error: "boom" }, { status: 500 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(store.isLocal(id)).toBe(false);
    expect(store.state.getState().list.map((t) => t.shortId)).toEqual(["9"]);
    expect(outbox.snapshot()).toEqual([]);
    expect(localStorage.getItem("orvex-tickets-outbox:u1:c1")).toBeNull();
  });
});
