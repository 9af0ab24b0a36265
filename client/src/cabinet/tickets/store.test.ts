import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TicketSyncAnswer } from "./api";
import type { Ticket } from "./model";
import { TicketStore } from "./store";
import { FakeAccounts, MemoryCache, harness, ticket } from "./test_fixtures";

type SyncCall = { since: string | null; sinceId: string | null };

/** A scripted "/tickets/sync": each call takes the next answer (or error) from the queue. */
function scriptedSync(...answers: Array<Partial<TicketSyncAnswer> | Error | (() => Promise<TicketSyncAnswer>)>) {
  const calls: SyncCall[] = [];
  const sync = vi.fn(async (since: string | null, sinceId: string | null): Promise<TicketSyncAnswer> => {
    calls.push({ since, sinceId });
    const next = answers.length > 1 ? answers.shift()! : answers[0];
    if (next instanceof Error) throw next;
    if (typeof next === "function") return next();
    return { tickets: [], deletedIds: [], serverTime: "S", nextSinceId: null, truncated: false, ...next };
  });
  return { api: { sync }, calls };
}

const ids = (list: Ticket[]) => list.map((t) => t.id);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-02T12:00:00.000Z"));
});
afterEach(() => {
  vi.useRealTimers();
});

async function started(api: ReturnType<typeof scriptedSync>["api"], options: Parameters<typeof harness>[1] = {}) {
  const h = harness(api, options);
  const store = new TicketStore(h.deps);
  store.ensureStarted();
  await vi.advanceTimersByTimeAsync(0);
  return { ...h, store };
}

describe("sync runs", () => {
  it("a first sync is full: the list becomes the server's tickets plus unconfirmed previews, deletions ignored", async () => {
    const cache = new MemoryCache();
    cache.entries.set("u1:c1|tickets", { list: [ticket("gone"), ticket("kept")], cursor: "OLD", cursorAt: 0 });
    const { api, calls } = scriptedSync({
      tickets: [ticket("kept"), ticket("new")],
      deletedIds: ["new"],
      serverTime: "S1",
    });
    const h = harness(api, { cache });
    const store = new TicketStore(h.deps);
    store.onAccountChange(() => store.putLocal(ticket("preview"), { state: "sending" }));
    store.ensureStarted();
    await vi.advanceTimersByTimeAsync(0);

    // The cursor of the cache is older than 24 hours, so it is not used.
    expect(calls).toEqual([{ since: null, sinceId: null }]);
    const s = store.state.getState();
    expect(ids(s.list).sort()).toEqual(["kept", "new", "preview"]);
    expect(s).toMatchObject({ ready: true, error: "" });
    expect(store.isLocal("preview")).toBe(true);
  });

  it("an incremental sync continues from the cursor, merges and deletes", async () => {
    const { api, calls } = scriptedSync(
      { tickets: [ticket("a"), ticket("b")], serverTime: "S1" },
      {
        tickets: [ticket("a", "2026-03-02T11:00:00.000Z", { status: "in_progress" })],
        deletedIds: ["b"],
        serverTime: "S2",
      },
    );
    const { store, realtime } = await started(api);
    realtime.emit({ event: "resource_changed", payload: { resource: "tickets" } });
    await vi.advanceTimersByTimeAsync(299);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls[1]).toEqual({ since: "S1", sinceId: null });
    expect(store.state.getState().list.map((t) => [t.id, t.status])).toEqual([["a", "in_progress"]]);
  });

  it("ignores notices about other collections", async () => {
    const { api, calls } = scriptedSync({});
    const { realtime } = await started(api);
    realtime.emit({ event: "resource_changed", payload: { resource: "capabilities" } });
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toHaveLength(1);
  });

  it("reads truncated pages with the continuation id and, after 20 of them, runs again from the new cursor", async () => {
    let page = 0;
    const { api, calls } = scriptedSync(async () => {
      page += 1;
      return {
        tickets: [ticket(`t${page}`)],
        deletedIds: [],
        serverTime: `S${page}`,
        nextSinceId: `t${page}`,
        truncated: page <= 20,
      };
    });
    const { store } = await started(api);
    expect(calls).toHaveLength(20);
    expect(calls[1]).toEqual({ since: "S1", sinceId: "t1" });
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(21);
    expect(calls[20]).toEqual({ since: "S20", sinceId: null });
    expect(store.state.getState().list).toHaveLength(21);
  });

  it("a sync answered after an account switch changes nothing", async () => {
    let release!: (answer: TicketSyncAnswer) => void;
    const { api } = scriptedSync(() => new Promise<TicketSyncAnswer>((resolve) => (release = resolve)), {
      tickets: [ticket("c2-ticket")],
      serverTime: "C2",
    });
    const accounts = new FakeAccounts("u1:c1");
    const { store } = await started(api, { accounts });
    accounts.switchTo("u1:c2");
    await vi.advanceTimersByTimeAsync(0);
    release({ tickets: [ticket("c1-ticket")], deletedIds: [], serverTime: "C1", nextSinceId: null, truncated: false });
    await vi.advanceTimersByTimeAsync(0);
    // The follow-up run that the switch asked for belongs to the new account.
    expect(ids(store.state.getState().list)).toEqual(["c2-ticket"]);
  });

  it("a failure keeps the list, shows the message and backs off 2 s, 4 s … up to 60 s", async () => {
    const failure = new Error("Нет связи");
    const { api, calls } = scriptedSync({ tickets: [ticket("a")], serverTime: "S1" }, failure);
    const { store, realtime } = await started(api);
    realtime.connect();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.getState()).toMatchObject({ error: "Нет связи", ready: true });
    expect(ids(store.state.getState().list)).toEqual(["a"]);
    const gaps: number[] = [];
    for (let i = 0; i < 7; i++) {
      const before = calls.length;
      let waited = 0;
      while (calls.length === before) {
        await vi.advanceTimersByTimeAsync(1000);
        waited += 1000;
      }
      gaps.push(waited);
    }
    expect(gaps).toEqual([2000, 4000, 8000, 16000, 32000, 60000, 60000]);
  });

  it("an error without a message shows the fixed text", async () => {
    const { api } = scriptedSync(new Error(""));
    const { store } = await started(api);
    expect(store.state.getState().error).toBe("Не удалось загрузить заявки.");
  });

  it.each([
    ["not ready", { ready: false }],
    ["without tickets.list", { perms: ["objects.list"] }],
  ])("makes no sync while the capability snapshot is %s", async (_name, caps) => {
    const { api, calls } = scriptedSync({});
    const { store, caps: snapshot } = await started(api, { caps });
    store.requestSync(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(0);
    snapshot.setState({ ready: true, perms: ["tickets.list"] });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(1);
  });

  it("a change of the object scope makes the next run a full one", async () => {
    const { api, calls } = scriptedSync({ serverTime: "S1" });
    const { caps } = await started(api, { caps: { objectIds: ["o1"] } });
    caps.setState({ objectIds: ["o1"] });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.at(-1)).toEqual({ since: "S1", sinceId: null });
    caps.setState({ objectIds: ["o1", "o2"] });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.at(-1)).toEqual({ since: null, sinceId: null });
  });

  it("requests during a run collapse into one follow-up run", async () => {
    let release!: () => void;
    let first = true;
    const { api, calls } = scriptedSync(async () => {
      if (first) {
        first = false;
        await new Promise<void>((resolve) => (release = resolve));
      }
      return { tickets: [], deletedIds: [], serverTime: "S", nextSinceId: null, truncated: false };
    });
    const { store } = await started(api);
    store.requestSync(0);
    store.requestSync(0);
    store.requestSync(0);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(2);
  });

  it("drops the local entry of a ticket that sync brought and tells who listens", async () => {
    const server = ticket("mine", "2026-03-02T12:00:01.000Z", { shortId: "17" });
    const { api } = scriptedSync({ serverTime: "S1" }, { tickets: [server], serverTime: "S2" });
    const { store } = await started(api);
    store.putLocal(ticket("mine", "2026-03-02T12:00:00.000Z", { shortId: "" }), { state: "sending" });
    const confirmed: string[][] = [];
    store.onConfirmedBySync((list) => confirmed.push(list));
    store.requestSync(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.isLocal("mine")).toBe(false);
    expect(store.state.getState().list).toEqual([server]);
    expect(confirmed).toEqual([["mine"]]);
    // The create answer that arrives later merges without a duplicate.
    store.confirmLocal(ticket("mine", "2026-03-02T12:00:00.500Z", { shortId: "17" }), "mine");
    expect(store.state.getState().list).toEqual([server]);
  });
});

describe("store operations", () => {
  it("upsertFromServer drops a ticket that became proposed and normalises the status", async () => {
    const { api } = scriptedSync({ tickets: [ticket("a"), ticket("b")] });
    const { store } = await started(api);
    store.upsertFromServer(ticket("a", "2026-03-02T00:00:00.000Z", { status: "proposed" }));
    store.upsertFromServer({ ...ticket("b", "2026-03-02T00:00:00.000Z"), status: "inProgress" });
    expect(store.state.getState().list.map((t) => [t.id, t.status])).toEqual([["b", "in_progress"]]);
  });

  it("confirmLocal replaces the preview even when the device clock ran ahead", async () => {
    const { api } = scriptedSync({});
    const { store } = await started(api);
    store.putLocal(ticket("x", "2026-03-02T12:05:00.000Z", { shortId: "" }), { state: "sending" });
    store.confirmLocal(ticket("x", "2026-03-02T12:00:00.000Z", { shortId: "5" }), "x");
    expect(store.state.getState().list.map((t) => t.shortId)).toEqual(["5"]);
    expect(store.isLocal("x")).toBe(false);
  });
});

describe("offline mirror", () => {
  it("is written 3 s after the last change, without previews, and read back on the next start", async () => {
    const { api } = scriptedSync({ tickets: [ticket("a")], serverTime: "S1" });
    const { store, cache } = await started(api);
    store.putLocal(ticket("preview"), { state: "sending" });
    store.upsertFromServer(ticket("b"));
    await vi.advanceTimersByTimeAsync(2999);
    expect(cache.writes).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(cache.entries.get("u1:c1|tickets")).toEqual({
      list: [ticket("a"), ticket("b")],
      cursor: "S1",
      cursorAt: Date.now() - 3000,
    });

    // The next page starts offline: the cache shows at once and the saved cursor is used.
    const offline = scriptedSync(new Error("offline"));
    const next = await started(offline.api, { cache });
    expect(ids(next.store.state.getState().list)).toEqual(["a", "b"]);
    expect(next.store.state.getState().ready).toBe(true);
    expect(offline.calls[0]).toEqual({ since: "S1", sinceId: null });
  });

  it("is written at once when the page is hidden", async () => {
    const { api } = scriptedSync({ tickets: [ticket("a")] });
    const { cache, hide } = await started(api);
    hide();
    await vi.advanceTimersByTimeAsync(0);
    expect(cache.writes).toBe(1);
  });

  it("is never written for an account that is not saved (support session)", async () => {
    const { api } = scriptedSync({ tickets: [ticket("a")] });
    const { cache, hide } = await started(api, { accounts: new FakeAccounts("u9:c1", false) });
    await vi.advanceTimersByTimeAsync(5000);
    hide();
    await vi.advanceTimersByTimeAsync(0);
    expect(cache.writes).toBe(0);
  });

  it("a pending write of the previous account is dropped on a switch", async () => {
    const { api } = scriptedSync({ tickets: [ticket("a")] });
    const accounts = new FakeAccounts("u1:c1");
    const { cache } = await started(api, { accounts });
    accounts.switchTo("u1:c2");
    await vi.advanceTimersByTimeAsync(5000);
    expect([...cache.entries.keys()]).toEqual(["u1:c2|tickets"]);
  });
});
