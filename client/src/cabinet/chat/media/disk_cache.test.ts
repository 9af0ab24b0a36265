import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DiskCache } from "./disk_cache";
import { MemoryCaches } from "./testing/fakes";

const DAY = 24 * 3600_000;
let now = 0;

beforeEach(() => {
  vi.useFakeTimers();
  now = 100 * DAY;
});
afterEach(() => vi.useRealTimers());

function cacheOf(budget: number, caches = new MemoryCaches()) {
  const disk = new DiskCache(
    { caches: () => caches.asStorage(), cacheName: (s) => `acct:u1:demo:${s}`, now: () => now },
    { suffix: "chat-media", budget, maxAgeMs: 30 * DAY, maxFile: 500 },
  );
  return { disk, caches, keys: () => [...(caches.caches.get("acct:u1:demo:chat-media")?.store.keys() ?? [])] };
}

const url = (n: number) => `https://api.test/api/v1/files/${n}.jpg`;

describe("disk cache", () => {
  it("after a write past the budget, a tidy-up 3 s later keeps the newest within 90 %", async () => {
    const { disk, keys } = cacheOf(1000);
    for (let i = 0; i < 10; i++) {
      now += 1000;
      await disk.write(url(i), new Blob([new Uint8Array(100)]), "image/jpeg");
    }
    await disk.tidy(); // measures: 1000 bytes, within the budget
    expect(keys()).toHaveLength(10);
    now += 1000;
    await disk.write(url(10), new Blob([new Uint8Array(100)]), "image/jpeg");
    await vi.advanceTimersByTimeAsync(2_999);
    expect(keys()).toHaveLength(11);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(0);
    // 1100 bytes: the oldest go until at most 900 remain.
    expect(keys()).toEqual([2, 3, 4, 5, 6, 7, 8, 9, 10].map(url));
    expect(disk.measured()).toBe(900);
  });

  it("drops entries not used for 30 days and refreshes the use time of a day-old read", async () => {
    const { disk, keys, caches } = cacheOf(10_000);
    await disk.write(url(1), new Blob(["read later"]), "image/jpeg");
    await disk.write(url(2), new Blob(["never read"]), "image/jpeg");
    now += 2 * DAY;
    expect(await disk.read(url(1))).not.toBeNull(); // two days old: written again as used now
    const used = (await (await caches.open("acct:u1:demo:chat-media")).match(url(1)))?.headers.get("X-Orvex-Used");
    expect(Number(used)).toBe(now);
    now += 28.5 * DAY;
    await disk.tidy();
    expect(keys()).toEqual([url(1)]);
  });

  it("does not store files over the largest size", async () => {
    const { disk, keys } = cacheOf(10_000);
    expect(await disk.write(url(1), new Blob([new Uint8Array(501)]), "image/jpeg")).toBe(false);
    expect(keys()).toEqual([]);
  });
});
