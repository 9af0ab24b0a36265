import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { TicketSyncAnswer } from "./api";
import { installTicketsModule } from "./module";
import { TicketOutbox } from "./outbox";
import { ProposedQueue } from "./proposed";
import { TicketStore, type TicketCapabilities } from "./store";
import { MemoryCache, harness, ticket } from "./test_fixtures";
import { selectTicket, selectTickets, useTickets } from "./views";

const list = [ticket("a", undefined, { objectId: "o1" }), ticket("b", undefined, { objectId: "o2" })];
const loaded = { list, ready: true, error: "", syncedAt: new Date(0) };
const caps = (c: Partial<TicketCapabilities>): TicketCapabilities => ({
  ready: true,
  perms: ["tickets.list"],
  objectIds: null,
  hint: null,
  ...c,
});

describe("tickets view", () => {
  it.each([
    ["ready with the right", caps({}), ["a", "b"]],
    ["ready without the right", caps({ perms: ["objects.list"] }), []],
    ["scope limited to o2", caps({ objectIds: ["o2"] }), ["b"]],
    ["numeric scope ids compare as text", caps({ objectIds: [7] }), []],
    // After a restart without network the snapshot is not ready; the remembered hint decides.
    [
      "not ready, hint with the right",
      caps({ ready: false, perms: [], hint: { modules: [], perms: ["tickets.list"] } }),
      ["a", "b"],
    ],
    ["not ready, hint without the right", caps({ ready: false, perms: [], hint: { modules: [], perms: [] } }), []],
    ["not ready, no hint", caps({ ready: false, perms: [] }), []],
  ])("%s", (_name, c, ids) => {
    expect(selectTickets(loaded, c).tickets.map((t) => t.id)).toEqual(ids);
  });

  it.each([
    [
      { ...loaded, ready: false, error: "" },
      { ready: false, loading: true },
    ],
    [
      { ...loaded, ready: false, error: "Нет сети" },
      { ready: false, loading: false, error: "Нет сети" },
    ],
    [loaded, { ready: true, loading: false, error: "" }],
  ])("loading is shown only while nothing is ready and nothing failed (%#)", (state, expected) => {
    expect(selectTickets(state, caps({}))).toMatchObject(expected);
  });

  it("without the right the view is empty, not loading and silent", () => {
    expect(selectTickets({ ...loaded, error: "x" }, caps({ perms: [] }))).toEqual({
      tickets: [],
      ready: false,
      loading: false,
      error: "",
      syncedAt: null,
    });
  });

  it("a single ticket outside the scope is not shown", () => {
    expect(selectTicket(list, caps({ objectIds: ["o1"] }), "b")).toBeUndefined();
    expect(selectTicket(list, caps({ objectIds: ["o1"] }), "a")?.id).toBe("a");
  });
});

describe("useTickets after a restart without network", () => {
  afterEach(() => installTicketsModule(null));

  it("shows the cached tickets from the hint while sync waits for the capability answer", async () => {
    const cache = new MemoryCache();
    cache.entries.set("u1:c1|tickets", { list, cursor: "S", cursorAt: Date.now() });
    const sync = vi.fn(async (): Promise<TicketSyncAnswer> => {
      throw new Error("offline");
    });
    const h = harness(
      { sync },
      { cache, caps: { ready: false, perms: [], hint: { modules: [], perms: ["tickets.list"] } } },
    );
    const store = new TicketStore(h.deps);
    const outbox = new TicketOutbox({
      api: { createWithId: vi.fn() },
      store,
      accounts: h.accounts,
      realtime: h.realtime,
      storage: null,
    });
    const proposed = new ProposedQueue({ api: { proposed: vi.fn(async () => []) }, store, realtime: h.realtime });
    installTicketsModule({ store, outbox, proposed, capabilities: h.deps.capabilities });
    outbox.wire();

    const { result } = renderHook(() => useTickets());
    await act(async () => {
      await Promise.resolve();
      await Promise.resolve();
    });
    expect(result.current.tickets.map((t) => t.id)).toEqual(["a", "b"]);
    expect(result.current.ready).toBe(true);
    expect(sync).not.toHaveBeenCalled();
  });
});
