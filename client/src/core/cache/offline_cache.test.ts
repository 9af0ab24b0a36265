import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AccountStore } from "../accounts";
import { resetDevice, session, signIn } from "../testing/accounts";
import { fakeFetch, json } from "../testing/fake_http";
import { CacheWriteScheduler, OfflineCache, accountKey, onPageHide, savedAccountKey } from ".";

let dbSeq = 0;
const freshName = () => `orvex-test-cache-${++dbSeq}`;

const A = session("u1", "c1");
const B = session("u1", "c2");

beforeEach(() => resetDevice());
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function keysOf(cache: OfflineCache): Promise<string[]> {
  const db = await cache.db();
  return new Promise((resolve) => {
    const request = db.transaction("entries").objectStore("entries").getAllKeys();
    request.onsuccess = () => resolve((request.result as string[]).sort());
  });
}

describe("OfflineCache", () => {
  it("opens once, creates the entries store, writes and reads values", async () => {
    const cache = new OfflineCache(freshName());
    const [one, two] = await Promise.all([cache.db(), cache.db()]);
    expect(one).toBe(two);
    expect([...one.objectStoreNames]).toEqual(["entries"]);
    expect(one.version).toBe(1);
    await expect(cache.write([["u1:c1|tickets", { list: [1, 2] }]])).resolves.toBe(true);
    await expect(cache.read("u1:c1|tickets")).resolves.toEqual({ list: [1, 2] });
    await expect(cache.read("u1:c1|absent")).resolves.toBeUndefined();
  });

  it("degrades without IndexedDB and tries again on the next use", async () => {
    const cache = new OfflineCache(freshName());
    const real = globalThis.indexedDB;
    vi.stubGlobal("indexedDB", undefined);
    await expect(cache.db()).rejects.toThrow();
    await expect(cache.read("k")).resolves.toBeUndefined();
    await expect(cache.write([["k", 1]])).resolves.toBe(false);
    vi.stubGlobal("indexedDB", real);
    await expect(cache.write([["k", 1]])).resolves.toBe(true);
    await expect(cache.read("k")).resolves.toBe(1);
  });

  it("two accounts of one user keep separate entries; removing one prunes only its entries", async () => {
    const tickets = new OfflineCache(freshName());
    const chats = new OfflineCache(freshName());
    signIn([A, B], A.id);
    await tickets.write([
      ["u1:c1|tickets", ["t1"]],
      ["u1:c2|tickets", ["t2"]],
    ]);
    await chats.write([
      ["u1:c1|chats", ["x"]],
      ["u1:c1|m|7", ["m"]],
      ["u1:c2|chats", ["y"]],
    ]);
    const seen: Array<string | null> = [];
    tickets.watch((key) => seen.push(key));
    chats.watch(() => undefined);
    expect(seen).toEqual(["u1:c1"]);

    vi.spyOn(window.location, "assign").mockImplementation(() => undefined);
    await AccountStore.removeAccount(A.id).catch(() => undefined);
    await vi.waitFor(async () => expect(await keysOf(tickets)).toEqual(["u1:c2|tickets"]));
    await vi.waitFor(async () => expect(await keysOf(chats)).toEqual(["u1:c2|chats"]));
    expect(seen).toEqual(["u1:c1", "u1:c2"]);
  });

  it("watch runs once per cache object and prunes only when the set of saved accounts changes", async () => {
    const cache = new OfflineCache(freshName());
    signIn([A, B], A.id);
    const prune = vi.spyOn(cache, "prune");
    const calls: Array<string | null> = [];
    cache.watch((key) => calls.push(key));
    cache.watch(() => calls.push("second watcher"));
    expect(prune).toHaveBeenCalledTimes(1);
    AccountStore.setUser({ id: "u1", name: "Другое имя" });
    expect(prune).toHaveBeenCalledTimes(1);
    fakeFetch(() => json(200, { access_token: "x", refresh_token: "y", user: { id: "u3" }, company: "c1" }));
    await AccountStore.login("u3", "pw");
    expect(prune).toHaveBeenCalledTimes(2);
    expect(prune).toHaveBeenLastCalledWith([A.id, B.id, "u3:c1"]);
    expect(calls).toEqual(["u1:c1", "u3:c1"]);
  });
});

describe("account keys", () => {
  it("exist with a user id and a token; the saved key only for a saved session", async () => {
    expect(accountKey()).toBeNull();
    signIn([{ ...A, company: null, id: "u1:" }]);
    expect(accountKey()).toBe("u1:");
    expect(savedAccountKey()).toBe("u1:");
    signIn([{ ...A, accessToken: "" }]);
    expect(accountKey()).toBeNull();

    signIn([A]);
    fakeFetch(() => json(200, { id: "u1" }));
    // A support session of the same user in the same company still writes nothing.
    await AccountStore.enterImpersonation("h.eyJ0ZW5hbnQiOiJjMSJ9.s");
    expect(accountKey()).toBe("u1:c1");
    expect(savedAccountKey()).toBeNull();
  });
});

describe("onPageHide", () => {
  it("fires on pagehide and when the page turns hidden", () => {
    const listener = vi.fn();
    const stop = onPageHide(listener);
    window.dispatchEvent(new Event("pagehide"));
    const visibility = vi.spyOn(document, "visibilityState", "get");
    visibility.mockReturnValue("visible");
    document.dispatchEvent(new Event("visibilitychange"));
    visibility.mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(listener).toHaveBeenCalledTimes(2);
    stop();
    window.dispatchEvent(new Event("pagehide"));
    expect(listener).toHaveBeenCalledTimes(2);
  });
});

describe("CacheWriteScheduler", () => {
  afterEach(() => vi.useRealTimers());

  it("writes after the last change's delay, at once on page hide, and never under another account", async () => {
    // The database engine runs on setImmediate; only the scheduler's own timers are faked.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const cache = new OfflineCache(freshName());
    signIn([A, B], A.id);
    let version = 0;
    const scheduler = new CacheWriteScheduler(cache, 3_000, (key) => ({ entries: [[`${key}|tickets`, version]] }));
    const write = vi.spyOn(cache, "write");

    version = 1;
    scheduler.schedule();
    await vi.advanceTimersByTimeAsync(2_000);
    version = 2;
    scheduler.schedule();
    await vi.advanceTimersByTimeAsync(2_999);
    expect(write).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(write).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
    await vi.waitFor(async () => expect(await cache.read("u1:c1|tickets")).toBe(2));

    version = 3;
    scheduler.schedule();
    window.dispatchEvent(new Event("pagehide"));
    await vi.waitFor(async () => expect(await cache.read("u1:c1|tickets")).toBe(3));

    // A change bound to u1:c1, then the account switches: the pending write is dropped.
    version = 4;
    scheduler.schedule();
    AccountStore.setActive(B.id);
    await expect(scheduler.flush()).resolves.toBe(false);
    expect(await cache.read("u1:c2|tickets")).toBeUndefined();
    expect(await cache.read("u1:c1|tickets")).toBe(3);
    scheduler.dispose();
  });

  it("schedules nothing during a support session", async () => {
    signIn([A]);
    fakeFetch(() => json(200, { id: "op" }));
    await AccountStore.enterImpersonation("t");
    const scheduler = new CacheWriteScheduler(new OfflineCache(freshName()), 10, () => ({ entries: [] }));
    scheduler.schedule();
    expect(scheduler.pending).toBe(false);
  });
});
