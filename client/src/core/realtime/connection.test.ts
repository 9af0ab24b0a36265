import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NetError } from "../api/errors";
import {
  CLOSE_SESSION_ENDED,
  CLOSE_TOKEN_EXPIRED,
  RealtimeConnection,
  STATUS_CONNECTING,
  STATUS_OFFLINE,
} from "./connection";
import type { PollRequest } from "./long_poll";
import { TabLeader } from "./tab_leader";
import { FakeAccounts, FakeLocks, FakeSocket, MemoryStorage, flush, makeChannelBus } from "./test_fakes";
import type { Frame, LongPollAnswer } from "./types";

interface PendingPoll {
  request: PollRequest;
  resolve(answer: LongPollAnswer): void;
  reject(error: unknown): void;
  aborted: boolean;
}

class FakePollServer {
  readonly calls: PendingPoll[] = [];
  readonly sent: Frame[] = [];
  poll = (request: PollRequest, signal: AbortSignal): Promise<LongPollAnswer> =>
    new Promise((resolve, reject) => {
      const call: PendingPoll = { request, resolve, reject, aborted: false };
      signal.addEventListener("abort", () => {
        call.aborted = true;
        const error = new Error("aborted");
        error.name = "AbortError";
        reject(error);
      });
      this.calls.push(call);
    });
  sendEvent = async (frame: Frame) => {
    this.sent.push(frame);
    return { events: [{ event: "echo", of: frame.event }] };
  };
  last(): PendingPoll {
    const call = this.calls[this.calls.length - 1];
    if (!call) throw new Error("no poll was made");
    return call;
  }
}

interface TabSetup {
  accounts?: FakeAccounts;
  locks?: FakeLocks | null;
  bus?: new (name: string) => BroadcastChannel;
  server?: FakePollServer;
  storage?: MemoryStorage;
  events?: EventTarget;
  online?: () => boolean;
}

function makeTab(setup: TabSetup = {}) {
  const accounts = setup.accounts ?? new FakeAccounts();
  const bus = setup.bus ?? makeChannelBus();
  const server = setup.server ?? new FakePollServer();
  const events = setup.events ?? new EventTarget();
  const locks = setup.locks === undefined ? new FakeLocks() : setup.locks;
  const connection = new RealtimeConnection({
    accounts,
    socketUrl: "ws://api.test/ws",
    poll: server.poll,
    sendEvent: server.sendEvent,
    WebSocket: FakeSocket as unknown as typeof WebSocket,
    BroadcastChannel: bus,
    leader: new TabLeader({ locks, BroadcastChannel: bus }),
    localStorage: setup.storage ?? new MemoryStorage(),
    events,
    isOnline: setup.online ?? (() => true),
  });
  const frames: Frame[] = [];
  const wakes: number[] = [];
  const changes: boolean[] = [];
  connection.on((frame) => frames.push(frame));
  connection.onWake(() => wakes.push(Date.now()));
  connection.onConnection((connected) => changes.push(connected));
  return { connection, accounts, server, events, frames, wakes, changes, bus, locks };
}

async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.reset();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("RealtimeConnection over the socket", () => {
  it("opens the socket with the bearer subprotocol and reports connected over ws", async () => {
    const tab = makeTab();
    tab.connection.start();
    await flush();
    const socket = FakeSocket.last();
    expect(socket.url).toBe("ws://api.test/ws");
    expect(socket.protocols).toEqual(["bearer", "token-1"]);
    socket.open();
    expect(tab.connection.state.getState()).toEqual({ connected: true, transport: "ws" });
    expect(tab.changes).toEqual([true]);
    socket.receive({ event: "resource_changed", payload: { resource: "tickets" } });
    socket.receive("not json");
    socket.receive({ event: "pong", payload: { id: 1 } });
    expect(tab.frames).toEqual([{ event: "resource_changed", payload: { resource: "tickets" } }]);
  });

  it("keeps delivering to the other listeners when one throws", async () => {
    const tab = makeTab();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    tab.connection.on(() => {
      throw new Error("boom");
    });
    const late: Frame[] = [];
    tab.connection.on((frame) => late.push(frame));
    tab.connection.start();
    await flush();
    FakeSocket.last().open();
    FakeSocket.last().receive({ event: "typing", payload: { chat_id: "c" } });
    expect(tab.frames).toHaveLength(1);
    expect(late).toHaveLength(1);
    expect(error).toHaveBeenCalledWith("ws listener error", expect.any(Error));
    error.mockRestore();
  });

  it("reconnects 1 s after an opened socket drops, since opening resets the back-off", async () => {
    const tab = makeTab();
    tab.connection.start();
    await flush();
    for (let i = 0; i < 3; i += 1) {
      FakeSocket.last().open();
      const before = FakeSocket.instances.length;
      FakeSocket.last().close();
      expect(tab.connection.connected).toBe(false);
      await advance(999);
      expect(FakeSocket.instances.length).toBe(before);
      await advance(1);
      expect(FakeSocket.instances.length).toBe(before + 1);
    }
    expect(tab.changes).toEqual([true, false, true, false, true, false]);
  });

  it("falls back to the long poll when the socket does not open in time", async () => {
    const tab = makeTab();
    tab.connection.start();
    await flush();
    expect(FakeSocket.instances).toHaveLength(1);
    await advance(2_999);
    expect(tab.server.calls).toHaveLength(0);
    await advance(1);
    expect(FakeSocket.last().readyState).toBe(FakeSocket.CLOSED);
    expect(tab.server.calls).toHaveLength(1);
    expect(tab.server.last().request).toEqual({ pts: null, timeout: 25, session: tab.connection.sessionId });
    tab.server.last().resolve({ events: [{ event: "resource_changed", payload: { resource: "capabilities" } }] });
    await flush();
    expect(tab.connection.state.getState()).toEqual({ connected: true, transport: "http" });
    expect(tab.frames).toEqual([{ event: "resource_changed", payload: { resource: "capabilities" } }]);
  });

  it("probes the socket after 10 s, 30 s, 60 s, 5 min and then every 10 min, and returns to it", async () => {
    const tab = makeTab();
    tab.connection.start();
    await flush();
    FakeSocket.last().close();
    await flush();
    tab.server.last().resolve({});
    await flush();
    const gaps: number[] = [];
    let last = Date.now();
    for (let i = 0; i < 6; i += 1) {
      const before = FakeSocket.instances.length;
      while (FakeSocket.instances.length === before) {
        await advance(1_000);
        // Keep the poll loop answering so the long poll stays up.
        const pending = tab.server.calls.filter((c) => !c.aborted);
        pending[pending.length - 1]?.resolve({});
      }
      gaps.push(Date.now() - last);
      FakeSocket.last().close();
      last = Date.now();
    }
    expect(gaps).toEqual([10_000, 30_000, 60_000, 300_000, 600_000, 600_000]);

    const before = FakeSocket.instances.length;
    while (FakeSocket.instances.length === before) await advance(10_000);
    const probe = FakeSocket.last();
    const wakesBefore = tab.wakes.length;
    probe.open();
    expect(tab.connection.state.getState()).toEqual({ connected: true, transport: "ws" });
    expect(tab.wakes.length).toBe(wakesBefore + 1);
    const polls = tab.server.calls.length;
    await advance(60_000);
    expect(tab.server.calls.length).toBe(polls);
    expect(tab.server.last().aborted).toBe(true);
  });

  it("never polls again after a 404 and retries only the socket, doubling the wait up to 30 s", async () => {
    const tab = makeTab();
    tab.connection.start();
    await flush();
    FakeSocket.last().close();
    await flush();
    tab.server.last().reject(new NetError(404, "Not found"));
    await flush();
    expect(tab.connection.connected).toBe(false);
    const delays: number[] = [];
    for (let i = 0; i < 7; i += 1) {
      const before = FakeSocket.instances.length;
      const start = Date.now();
      while (FakeSocket.instances.length === before) await advance(500);
      delays.push(Date.now() - start);
      FakeSocket.last().close();
    }
    expect(delays).toEqual([1_000, 2_000, 4_000, 8_000, 16_000, 30_000, 30_000]);
    expect(tab.server.calls).toHaveLength(1);
  });

  it("uses only the long poll when orvex-transport is http", async () => {
    const storage = new MemoryStorage();
    storage.setItem("orvex-transport", "http");
    const tab = makeTab({ storage });
    tab.connection.start();
    await flush();
    expect(FakeSocket.instances).toHaveLength(0);
    expect(tab.server.calls).toHaveLength(1);
    await advance(700_000);
    expect(FakeSocket.instances).toHaveLength(0);
  });
});

describe("closes the server gives a meaning", () => {
  const cases: Array<{
    name: string;
    code: number;
    renewal: "renewed" | "dead" | "fails";
    newerToken?: boolean;
    refreshes: number;
    signOuts: number;
    /** The token of the socket opened at once, or null when none is opened at once. */
    reopensWith: string | null;
  }> = [
    {
      name: "token expired: renews and reopens at once",
      code: CLOSE_TOKEN_EXPIRED,
      renewal: "renewed",
      refreshes: 1,
      signOuts: 0,
      reopensWith: "token-2",
    },
    {
      name: "token expired with a newer token in the store: reopens without renewing",
      code: CLOSE_TOKEN_EXPIRED,
      renewal: "dead",
      newerToken: true,
      refreshes: 0,
      signOuts: 0,
      reopensWith: "token-9",
    },
    {
      name: "token expired, renewal refused: signs out",
      code: CLOSE_TOKEN_EXPIRED,
      renewal: "dead",
      refreshes: 1,
      signOuts: 1,
      reopensWith: null,
    },
    {
      name: "token expired, no answer: ordinary back-off",
      code: CLOSE_TOKEN_EXPIRED,
      renewal: "fails",
      refreshes: 1,
      signOuts: 0,
      reopensWith: null,
    },
    {
      name: "session ended: signs out",
      code: CLOSE_SESSION_ENDED,
      renewal: "dead",
      refreshes: 1,
      signOuts: 1,
      reopensWith: null,
    },
    {
      name: "session ended but renewable: reopens at once",
      code: CLOSE_SESSION_ENDED,
      renewal: "renewed",
      refreshes: 1,
      signOuts: 0,
      reopensWith: "token-2",
    },
    {
      name: "any other close: no renewal, back-off",
      code: 1006,
      renewal: "renewed",
      refreshes: 0,
      signOuts: 0,
      reopensWith: null,
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const tab = makeTab();
      tab.accounts.renewal = c.renewal;
      tab.connection.start();
      await flush();
      FakeSocket.last().open();
      // Run a few beats first, so that the reconnect counter has something to reset.
      await advance(3_000);
      if (c.newerToken) tab.accounts.set({ accessToken: "token-9" });
      const before = FakeSocket.instances.length;
      FakeSocket.last().close(c.code);
      await flush();
      expect(tab.accounts.refreshes).toBe(c.refreshes);
      expect(tab.accounts.signOuts).toBe(c.signOuts);
      if (c.reopensWith) {
        expect(FakeSocket.instances.length).toBe(before + 1);
        expect(FakeSocket.last().protocols).toEqual(["bearer", c.reopensWith]);
      } else {
        expect(FakeSocket.instances.length).toBe(before);
      }
      if (c.signOuts === 0 && !c.reopensWith) {
        // Not handled as a session close: the usual reconnect after 1 s.
        await advance(1_000);
        expect(FakeSocket.instances.length).toBe(before + 1);
      }
      if (c.signOuts > 0) {
        await advance(30_000);
        expect(FakeSocket.live()).toHaveLength(0);
      }
    });
  }
});

describe("heartbeat and sleep", () => {
  async function openTab() {
    const tab = makeTab();
    tab.connection.start();
    await flush();
    const socket = FakeSocket.last();
    socket.open();
    return { tab, socket };
  }

  it("closes the socket after three missed pongs once pongs were seen", async () => {
    const { socket } = await openTab();
    await advance(3_000);
    expect(socket.pings()).toEqual([1]);
    socket.receive({ event: "pong", payload: { id: 1 } });
    // Pings 2, 3, 4 go unanswered; each counts as lost on the first beat 5 s after it went out.
    await advance(3_000 * 4);
    expect(socket.readyState).toBe(FakeSocket.OPEN);
    await advance(3_000);
    expect(socket.readyState).toBe(FakeSocket.CLOSED);
  });

  it("tolerates a server that never answers pings", async () => {
    const { socket } = await openTab();
    await advance(60_000);
    expect(socket.pings().length).toBe(20);
    expect(socket.readyState).toBe(FakeSocket.OPEN);
  });

  it.each([
    ["answered", true],
    ["unanswered", false],
  ])("after a sleep the wake probe %s decides the socket", async (_label, answered) => {
    const { tab, socket } = await openTab();
    await advance(3_000);
    socket.receive({ event: "pong", payload: { id: 1 } });
    vi.setSystemTime(Date.now() + 60_000);
    await advance(3_000);
    const probeId = socket.pings()[socket.pings().length - 1];
    if (answered) socket.receive({ event: "pong", payload: { id: probeId } });
    await advance(3_000);
    expect(socket.readyState).toBe(answered ? FakeSocket.OPEN : FakeSocket.CLOSED);
    expect(tab.wakes.length).toBe(answered ? 1 : 0);
  });
});

describe("browser online and offline", () => {
  it("shows the status texts and reconnects at once when the network returns", async () => {
    let online = true;
    const events = new EventTarget();
    const tab = makeTab({ events, online: () => online });
    tab.connection.start();
    await flush();
    const status = () => tab.connection.status.getState().text;
    expect(status()).toBeNull();
    await advance(1_999);
    expect(status()).toBeNull();
    await advance(1);
    expect(status()).toBe(STATUS_CONNECTING);
    FakeSocket.last().open();
    expect(status()).toBeNull();

    online = false;
    const dropped = FakeSocket.last();
    // A socket whose close never completes (no network for the closing handshake).
    dropped.close = () => {};
    events.dispatchEvent(new Event("offline"));
    expect(status()).toBe(STATUS_OFFLINE);
    expect(tab.connection.connected).toBe(false);
    const sockets = FakeSocket.instances.length;
    online = true;
    events.dispatchEvent(new Event("online"));
    expect(FakeSocket.instances.length).toBe(sockets + 1);
    expect(status()).toBeNull();
    FakeSocket.last().open();
    expect(tab.changes).toEqual([true, false, true]);
  });
});

describe("tabs of one account", () => {
  it("opens one socket for two tabs, relays frames, state and sends, and hands over on close", async () => {
    const bus = makeChannelBus();
    const locks = new FakeLocks();
    const first = makeTab({ bus, locks });
    const second = makeTab({ bus, locks });
    first.connection.start();
    await flush();
    second.connection.start();
    await flush();
    expect(FakeSocket.instances).toHaveLength(1);
    const socket = FakeSocket.last();
    socket.open();
    await flush();
    expect(second.connection.state.getState()).toEqual({ connected: true, transport: "ws" });
    expect(second.changes).toEqual([true]);

    socket.receive({ event: "trip_point", payload: { ticketId: "t1", lat: 1, lng: 2 } });
    await flush();
    expect(first.frames).toHaveLength(1);
    expect(second.frames).toEqual(first.frames);

    expect(second.connection.send({ event: "typing", payload: { chat_id: "c1", typing: true } })).toBe(true);
    await flush();
    expect(socket.sent.filter((f) => f.event === "typing")).toHaveLength(1);

    first.connection.stop();
    await flush();
    expect(second.connection.isLeader).toBe(true);
    expect(FakeSocket.live()).toHaveLength(1);
    expect(FakeSocket.last()).not.toBe(socket);
    expect(second.connection.connected).toBe(false);
  });

  it("lets a follower send only while the leader reports connected", async () => {
    const bus = makeChannelBus();
    const locks = new FakeLocks();
    const first = makeTab({ bus, locks });
    const second = makeTab({ bus, locks });
    first.connection.start();
    second.connection.start();
    await flush();
    expect(second.connection.send({ event: "typing" })).toBe(false);
    FakeSocket.last().open();
    await flush();
    expect(second.connection.send({ event: "typing" })).toBe(true);
  });

  it("moves the connection to the tab that claims leadership", async () => {
    const bus = makeChannelBus();
    const locks = new FakeLocks();
    const first = makeTab({ bus, locks });
    const second = makeTab({ bus, locks });
    first.connection.start();
    second.connection.start();
    await flush();
    const old = FakeSocket.last();
    old.open();
    second.connection.claimLeadership();
    await flush();
    expect(second.connection.isLeader).toBe(true);
    expect(first.connection.isLeader).toBe(false);
    expect(old.readyState).toBe(FakeSocket.CLOSED);
    expect(FakeSocket.live()).toHaveLength(1);
    FakeSocket.last().open();
    await flush();
    expect(first.connection.state.getState()).toEqual({ connected: true, transport: "ws" });
    // The old leader queued again: it leads once the claimer goes away.
    second.connection.stop();
    await flush();
    expect(first.connection.isLeader).toBe(true);
  });

  it("opens a socket in every tab when the browser has no Web Locks", async () => {
    const bus = makeChannelBus();
    const first = makeTab({ bus, locks: null });
    const second = makeTab({ bus, locks: null });
    first.connection.start();
    second.connection.start();
    await flush();
    expect(FakeSocket.instances).toHaveLength(2);
  });

  it("closes the socket on a company switch and reopens it with the new token", async () => {
    const tab = makeTab();
    tab.connection.start();
    await flush();
    const old = FakeSocket.last();
    old.open();
    tab.accounts.set({ company: "c2", accessToken: "token-2" });
    await flush();
    expect(old.readyState).toBe(FakeSocket.CLOSED);
    expect(FakeSocket.last().protocols).toEqual(["bearer", "token-2"]);
    tab.accounts.set({ user: null, accessToken: null, company: null });
    await flush();
    expect(FakeSocket.live()).toHaveLength(0);
    expect(tab.connection.connected).toBe(false);
  });
});
