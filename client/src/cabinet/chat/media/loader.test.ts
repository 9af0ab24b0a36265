import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaUse } from "./loader";
import { PART_SIZE, type MediaKind, type Priority } from "./model";
import { bytes, fileAddress, shortAnswer, testLoader, type TestLoader } from "./testing/fakes";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

async function settle(rounds = 40): Promise<void> {
  for (let i = 0; i < rounds; i++) await vi.advanceTimersByTimeAsync(0);
}

/** n files of `size` bytes on the fake server; their uses, in order. */
function files(t: TestLoader, n: number, { size = 10_000, kind = "media" as MediaKind, prefix = "f" } = {}) {
  return Array.from({ length: n }, (_, i) => {
    const f = fileAddress(`${prefix}${i}.jpg`);
    t.server.add(f.key, { bytes: bytes(size, i) });
    return { ...f, use: t.loader.use(f.address, { kind }) };
  });
}

async function contentOf(t: TestLoader, key: string): Promise<Uint8Array> {
  const blob = t.loader.inspect(key)?.blob;
  if (!blob) throw new Error(`no file for ${key}`);
  return new Uint8Array(await blob.arrayBuffer());
}

/** Deep equality of big arrays is slow; compare them as buffers. */
function expectBytes(actual: Uint8Array, expected: Uint8Array): void {
  expect(actual.length).toBe(expected.length);
  expect(Buffer.from(actual).equals(Buffer.from(expected))).toBe(true);
}

const requested = (t: TestLoader) => t.server.requests.map((r) => r.url.replace(/.*\//, ""));

describe("scheduling", () => {
  const rows: Array<{
    name: string;
    kind?: MediaKind;
    wants: Priority[];
    /** File indexes asked for in the first batch, in order. */
    first: number[];
  }> = [
    { name: "at most 4 media downloads at once", wants: [1, 1, 1, 1, 1, 1], first: [0, 1, 2, 3] },
    {
      name: "at most 6 avatars at once",
      kind: "avatar",
      wants: [1, 1, 1, 1, 1, 1, 1, 1],
      first: [0, 1, 2, 3, 4, 5],
    },
    { name: "the lowest priority first, ties by order", wants: [2, 2, 1, 0, 2, 1], first: [3, 2, 5, 0] },
    { name: "visibility not settled never starts", wants: [3, 3, 1], first: [2] },
    { name: "off screen waits while a view is not settled", wants: [2, 3, 1, 2], first: [2] },
    { name: "off screen starts once every view settled", wants: [2, 2, 1], first: [2, 0, 1] },
  ];
  it.each(rows)("$name", async ({ kind = "media", wants, first }) => {
    const t = testLoader();
    t.settings.account = null; // no disk: entries queue at once
    t.server.holding = true;
    const list = files(t, wants.length, { kind });
    list.forEach((f, i) => f.use.want(wants[i]));
    await settle();
    expect(requested(t)).toEqual(first.map((i) => `f${i}.jpg`));
    t.server.releaseAll();
  });

  it("settling releases held entries, and a freed slot goes to the next in line", async () => {
    const t = testLoader();
    t.settings.account = null;
    t.server.holding = true;
    const list = files(t, 6);
    list[0].use.want(3);
    list[1].use.want(2);
    await settle();
    expect(requested(t)).toEqual([]);
    list[0].use.want(1);
    await settle();
    expect(requested(t)).toEqual(["f0.jpg", "f1.jpg"]);
    for (const f of list.slice(2)) f.use.want(1);
    await settle();
    expect(t.server.inFlight).toBe(4);
    t.server.holding = false;
    t.server.releaseAll();
    await settle();
    expect(list.every((f) => f.use.state().status === "done")).toBe(true);
    expect(t.server.peak).toBe(4);
  });

  it("the last waiter leaving stops the download but keeps the bytes for a range resume", async () => {
    const t = testLoader();
    t.settings.account = null;
    const [f] = files(t, 1, { size: 300_000 });
    t.server.scripts.push(async (_r, own) => shortAnswer(own(), 100_000));
    f.use.want(1);
    await settle();
    expect(t.loader.inspect(f.key)?.status).toBe("waiting");
    f.use.drop();
    expect(t.loader.inspect(f.key)).toMatchObject({ status: "idle", got: 100_000 });
    f.use.want(1);
    await settle();
    expect(t.server.requests.map((r) => r.range)).toEqual([null, "bytes=100000-"]);
    expectBytes(await contentOf(t, f.key), bytes(300_000, 0));
  });

  it("a hard cancel forgets the partial data", async () => {
    const t = testLoader();
    t.settings.account = null;
    const [f] = files(t, 1, { size: 300_000 });
    t.server.scripts.push(async (_r, own) => shortAnswer(own(), 100_000));
    f.use.want(1);
    await settle();
    f.use.drop(true);
    f.use.want(1);
    await settle();
    expect(t.server.requests.map((r) => r.range)).toEqual([null, null]);
  });
});

describe("plain download", () => {
  const size = 300_000;
  const rows: Array<{
    name: string;
    second: "206" | "200" | "416" | "fail";
    ranges: Array<string | null>;
    status: string;
    rangesOff?: boolean;
  }> = [
    { name: "a 206 continues the file", second: "206", ranges: [null, "bytes=100000-"], status: "done" },
    { name: "a 200 to a range starts again from zero", second: "200", ranges: [null, "bytes=100000-"], status: "done" },
    { name: "416 drops the bytes and gives up", second: "416", ranges: [null, "bytes=100000-"], status: "error" },
    {
      name: "no answer to a range: the retry asks for the whole file, then ranges are off",
      second: "fail",
      ranges: [null, "bytes=100000-", null],
      status: "done",
      rangesOff: true,
    },
  ];
  it.each(rows)("$name", async ({ second, ranges, status, rangesOff = false }) => {
    const t = testLoader();
    t.settings.account = null;
    const [f] = files(t, 1, { size });
    t.server.scripts.push(async (_r, own) => shortAnswer(own(), 100_000)); // cut short
    t.server.scripts.push((r, own) => {
      if (second === "200") return t.server.answer({ ...r, range: null });
      if (second === "416") return new Response("", { status: 416, headers: { "Content-Range": `bytes */${size}` } });
      if (second === "fail") return "fail";
      return own();
    });
    f.use.want(1);
    await settle();
    await vi.advanceTimersByTimeAsync(1_000);
    await settle();
    await vi.advanceTimersByTimeAsync(2_000);
    await settle();
    expect(t.server.requests.map((r) => r.range)).toEqual(ranges);
    expect(f.use.state().status).toBe(status);
    expect(t.loader.rangesDisabled).toBe(rangesOff);
    if (status === "done") expectBytes(await contentOf(t, f.key), bytes(size, 0));
    else expect(t.loader.inspect(f.key)?.got).toBe(0);
  });

  it("after ranges went off, a later resume on the page sends no Range", async () => {
    const t = testLoader();
    t.settings.account = null;
    const [a, b] = files(t, 2, { size });
    t.server.scripts.push(
      async (_r, own) => shortAnswer(own(), 100_000),
      () => "fail",
    );
    a.use.want(1);
    await settle();
    await vi.advanceTimersByTimeAsync(1_000);
    await settle();
    await vi.advanceTimersByTimeAsync(2_000);
    await settle();
    expect(t.loader.rangesDisabled).toBe(true);
    t.server.scripts.push(async (_r, own) => shortAnswer(own(), 50_000));
    b.use.want(1);
    await settle();
    await vi.advanceTimersByTimeAsync(1_000);
    await settle();
    expect(t.server.requests.slice(3).map((r) => r.range)).toEqual([null, null]);
    expectBytes(await contentOf(t, b.key), bytes(size, 1));
  });

  it("sends the bearer header for our addresses, renews once on 401, and never the token in the address", async () => {
    const t = testLoader({
      renew: async () => {
        t.settings.token = "tok-2";
        return true;
      },
    });
    const [f] = files(t, 1);
    t.server.scripts.push(() => new Response("", { status: 401 }));
    f.use.want(1);
    await settle();
    expect(t.server.requests.map((r) => [r.url, r.authorization, r.cache])).toEqual([
      [f.key, "Bearer tok-1", "no-store"],
      [f.key, "Bearer tok-2", "no-store"],
    ]);
    expect(f.use.state().status).toBe("done");
  });
});

describe("failures", () => {
  it("an unknown file is gone after exactly one request", async () => {
    const t = testLoader();
    const use = t.loader.use(fileAddress("missing.jpg").address);
    use.want(1);
    await settle();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(use.state()).toEqual({ status: "gone" });
    expect(t.server.requests).toHaveLength(1);
    expect(t.log).toHaveBeenCalledWith("[chat media]", "no such file", fileAddress("missing.jpg").key);
  });

  it.each([
    [403, "error"],
    [400, "error"],
    [410, "gone"],
  ])("status %i ends as %s without a retry", async (status, end) => {
    const t = testLoader();
    const [f] = files(t, 1);
    t.server.scripts.push(() => new Response("", { status }));
    f.use.want(1);
    await settle();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(f.use.state().status).toBe(end);
    expect(t.server.requests).toHaveLength(1);
  });

  it("503 is retried after 1 s, 2 s, 4 s … up to 30 s while the view waits", async () => {
    const t = testLoader();
    t.settings.account = null;
    const [f] = files(t, 1);
    const failing = () => new Response("", { status: 503 });
    for (let i = 0; i < 8; i++) t.server.scripts.push(failing);
    f.use.want(1);
    await settle();
    for (const delay of [1_000, 2_000, 4_000, 8_000, 16_000, 30_000, 30_000]) {
      const before = t.server.requests.length;
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(t.server.requests.length, `not before ${delay} ms`).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      await settle();
      expect(t.server.requests.length, `after ${delay} ms`).toBe(before + 1);
    }
  });

  it("408 and 429 wait too; without a waiter the entry goes idle", async () => {
    const t = testLoader();
    t.settings.account = null;
    const [a, b] = files(t, 2);
    t.server.scripts.push(
      () => new Response("", { status: 408 }),
      () => new Response("", { status: 429 }),
    );
    a.use.want(1);
    b.use.want(1);
    await settle();
    expect(a.use.state().status).toBe("loading");
    expect(t.loader.inspect(a.key)?.status).toBe("waiting");
    b.use.drop();
    expect(t.loader.inspect(b.key)?.status).toBe("idle");
  });

  it("waiting entries are queued again at once when the connection comes back", async () => {
    const t = testLoader();
    t.settings.account = null;
    const [f] = files(t, 1);
    t.server.scripts.push(
      () => "fail",
      () => "fail",
      () => "fail",
    );
    f.use.want(1);
    await settle();
    await vi.advanceTimersByTimeAsync(1_000);
    await settle();
    expect(t.loader.inspect(f.key)).toMatchObject({ status: "waiting", failures: 2 });
    t.loader.retryWaiting();
    await settle();
    expect(t.server.requests).toHaveLength(3);
    expect(t.loader.inspect(f.key)?.failures).toBe(1);
  });

  it("start tries a file in error again", async () => {
    const t = testLoader();
    const [f] = files(t, 1);
    t.server.scripts.push(() => new Response("", { status: 403 }));
    f.use.want(1);
    await settle();
    expect(f.use.state().status).toBe("error");
    f.use.start();
    await settle();
    expect(f.use.state().status).toBe("done");
  });
});

describe("parts mode", () => {
  const total = Math.floor(2.5 * PART_SIZE);
  const video = (t: TestLoader, segmented = true) => {
    const f = fileAddress("clip.mp4");
    t.server.add(f.key, { bytes: bytes(total, 3), type: "video/mp4", segmented });
    t.settings.parts = true;
    return { ...f, use: t.loader.use(f.address) };
  };
  /** The part with this range answers 503 `times` times, then as it should. */
  const failPart = (t: TestLoader, range: string, times: number) => {
    let left = times;
    t.server.hook = (r, own) => (r.range === range && left-- > 0 ? new Response("", { status: 503 }) : own());
  };
  const partsCache = (t: TestLoader) => t.caches.caches.get("acct:u1:demo:chat-media-parts");

  it("fetches every part with its own range, stores them while loading and none afterwards", async () => {
    const t = testLoader();
    const v = video(t);
    // The parts after the first wait until the first part's storing is seen.
    t.server.scripts.push(
      (_r, own) => own(),
      () => "hold",
      () => "hold",
    );
    v.use.want(0);
    await settle();
    const storedWhileLoading = partsCache(t)?.store.size ?? 0;
    t.server.releaseAll();
    await settle();
    expect(t.server.requests.map((r) => r.range)).toEqual([
      "bytes=0-1048575",
      "bytes=1048576-2097151",
      "bytes=2097152-2621439",
    ]);
    expect(storedWhileLoading).toBe(2); // part 0 and the size record
    expect(v.use.state().status).toBe("done");
    expectBytes(await contentOf(t, v.key), bytes(total, 3));
    expect(partsCache(t)?.store.size).toBe(0);
    expect(t.loader.inspect(v.key)?.type).toBe("video/mp4");
  });

  const rows: Array<{
    name: string;
    segmented?: boolean;
    script: (t: TestLoader) => void;
    ranges: Array<string | null>;
    status: string;
    advance?: number[];
  }> = [
    {
      name: "a 200 to the first part is the whole file",
      script: (t) => t.server.scripts.push((r) => t.server.answer({ ...r, range: null })),
      ranges: ["bytes=0-1048575"],
      status: "done",
    },
    {
      name: "without the segmented header the rest comes as one plain range",
      segmented: false,
      script: () => undefined,
      ranges: ["bytes=0-1048575", "bytes=1048576-"],
      status: "done",
    },
    {
      name: "a short first part is cut short and waits for a retry",
      script: (t) => t.server.scripts.push(async (_r, own) => shortAnswer(own(), 1000)),
      ranges: ["bytes=0-1048575"],
      status: "waiting",
      advance: [],
    },
    {
      name: "a part of the wrong size stops the download",
      script: (t) =>
        t.server.scripts.push(
          (_r, own) => own(),
          (r) => t.server.answer({ ...r, range: "bytes=1048576-1048999" }),
        ),
      ranges: ["bytes=0-1048575", "bytes=1048576-2097151", "bytes=2097152-2621439"],
      status: "error",
    },
    {
      name: "a part that fails four times succeeds on the fifth attempt",
      script: (t) => failPart(t, "bytes=1048576-2097151", 4),
      ranges: ["bytes=0-1048575", ...Array.from({ length: 5 }, () => "bytes=1048576-2097151"), "bytes=2097152-2621439"],
      status: "done",
    },
  ];
  it.each(rows)(
    "$name",
    async ({ segmented = true, script, ranges, status, advance = [1_000, 2_000, 4_000, 8_000] }) => {
      const t = testLoader();
      const v = video(t, segmented);
      script(t);
      v.use.want(0);
      await settle();
      for (const delay of advance) {
        await vi.advanceTimersByTimeAsync(delay);
        await settle();
      }
      expect([...t.server.requests.map((r) => r.range)].sort()).toEqual([...ranges].sort());
      expect(t.loader.inspect(v.key)?.status).toBe(status);
      if (status === "done") expectBytes(await contentOf(t, v.key), bytes(total, 3));
    },
  );

  it("a part failing five times fails the download, which waits for its own retry", async () => {
    const t = testLoader();
    const v = video(t);
    failPart(t, "bytes=2097152-2621439", 5);
    v.use.want(0);
    await settle();
    for (const delay of [1_000, 2_000, 4_000, 8_000]) {
      await vi.advanceTimersByTimeAsync(delay);
      await settle();
    }
    expect(t.server.requests.filter((r) => r.range === "bytes=2097152-2621439")).toHaveLength(5);
    expect(t.loader.inspect(v.key)).toMatchObject({ status: "waiting", failures: 1 });
    // The parts already here stay in the cache and are not asked for again.
    await vi.advanceTimersByTimeAsync(1_000);
    await settle();
    expect(t.server.requests.slice(7).map((r) => r.range)).toEqual(["bytes=2097152-2621439"]);
    expect(v.use.state().status).toBe("done");
  });

  it("answers a stream part from the network and shares requests for the same part", async () => {
    const t = testLoader();
    const v = video(t);
    const [a, b] = await Promise.all([
      t.loader.readPart(v.address, PART_SIZE + 10),
      t.loader.readPart(v.address, PART_SIZE + 20),
    ]);
    expect(a).toBe(b);
    expect(a).toMatchObject({ ok: true, total, offset: PART_SIZE, type: "video/mp4" });
    expectBytes(new Uint8Array(a.bytes as ArrayBuffer), bytes(total, 3).slice(PART_SIZE, 2 * PART_SIZE));
    const again = await t.loader.readPart(v.address, PART_SIZE);
    expect(again.offset).toBe(PART_SIZE);
    expect(t.server.requests.filter((r) => r.range === "bytes=1048576-2097151")).toHaveLength(1);
    const missing = await t.loader.readPart(fileAddress("none.mp4").address, 0);
    expect(missing).toMatchObject({ ok: false });
  });
});

describe("memory and disk", () => {
  it("eviction forgets the oldest undrawn files and keeps every URL a view still draws", async () => {
    const t = testLoader();
    t.settings.account = null;
    const list = files(t, 125);
    for (const f of list) f.use.want(1);
    for (let i = 0; i < 40; i++) await settle(10);
    expect(list.every((f) => f.use.state().status === "done")).toBe(true);
    const drawn = list[0];
    for (const f of list.slice(1)) f.use.release();
    const more = files(t, 3, { prefix: "g" });
    for (const f of more) f.use.want(1);
    for (let i = 0; i < 5; i++) await settle(10);
    const drawnUrl = (drawn.use.state() as { url: string }).url;
    expect(t.revoked).not.toContain(drawnUrl);
    expect(t.loader.lookup(drawn.address)).toBe(drawnUrl);
    expect(t.revoked.length).toBe(8);
    expect(t.loader.lookup(list[1].address)).toBeNull();
  });

  it("a 4 MiB file is stored with its size and no token in any key; a 6 MiB file is not", async () => {
    const t = testLoader();
    const small = fileAddress("four.mp4");
    const large = fileAddress("six.mp4");
    t.server.add(small.key, { bytes: bytes(4 * PART_SIZE), type: "video/mp4" });
    t.server.add(large.key, { bytes: bytes(6 * PART_SIZE), type: "video/mp4" });
    for (const f of [small, large]) t.loader.use(f.address).want(0);
    await settle();
    const cache = t.caches.caches.get("acct:u1:demo:chat-media");
    expect([...(cache?.store.keys() ?? [])]).toEqual([small.key]);
    const stored = await cache?.match(small.key);
    expect(stored?.headers.get("X-Orvex-Size")).toBe(String(4 * PART_SIZE));
    expect(stored?.headers.get("Content-Type")).toBe("video/mp4");
    expect(Number(stored?.headers.get("X-Orvex-Used"))).toBeGreaterThan(0);
    expect(t.caches.allKeys().some((k) => k.includes("token="))).toBe(false);
  });

  it("a finished file is stored once its kind's downloads are through, or 2 s later at the latest", async () => {
    const t = testLoader();
    const [quick, slow] = files(t, 2);
    const cache = () => [...(t.caches.caches.get("acct:u1:demo:chat-media")?.store.keys() ?? [])];
    t.server.scripts.push(
      (_r, own) => own(),
      () => "hold",
    );
    quick.use.want(1);
    slow.use.want(1);
    await settle();
    expect(quick.use.state().status).toBe("done");
    expect(cache()).toEqual([]); // the other download is still running
    await vi.advanceTimersByTimeAsync(2_000);
    await settle();
    expect(cache()).toEqual([quick.key]);
    // The last download finishes with nothing else running: stored at once.
    t.server.releaseAll();
    await settle();
    expect(slow.use.state().status).toBe("done");
    expect(cache().sort()).toEqual([quick.key, slow.key].sort());
  });

  it("a file on disk comes back on a new page without a request", async () => {
    const first = testLoader();
    const [f] = files(first, 1);
    f.use.want(1);
    await settle();
    const second = testLoader({ caches: () => first.caches.asStorage() });
    second.server.files = first.server.files;
    const use = second.loader.use(f.address);
    use.want(1);
    await settle();
    expect(use.state().status).toBe("done");
    expect(second.server.requests).toHaveLength(0);
  });

  it.each([
    ["no account cache (an operator viewing the company)", (t: TestLoader) => void (t.settings.account = null)],
    ["the app lock in use", (t: TestLoader) => t.loader.setLockInUse(true)],
    ["no Cache Storage", (t: TestLoader) => void (t.deps.caches = () => null)],
  ])("nothing is written to disk with %s", async (_name, setUp) => {
    const t = testLoader();
    setUp(t);
    const [f] = files(t, 1);
    f.use.want(1);
    await settle();
    expect(f.use.state().status).toBe("done");
    expect(t.caches.allKeys()).toEqual([]);
  });

  it("a view-once use never touches the disk and is forgotten with its URL when the view lets go", async () => {
    const t = testLoader();
    const f = fileAddress("once.ogg");
    t.server.add(f.key, { bytes: bytes(50_000), type: "audio/ogg" });
    const cache = await t.caches.open("acct:u1:demo:chat-media");
    await cache.put(f.key, new Response("stale copy"));
    const use = t.loader.use(f.address, { ephemeral: true });
    use.want(0);
    await settle();
    const state = use.state() as { status: string; url: string };
    expect(state.status).toBe("done");
    expect(t.server.requests).toHaveLength(1);
    expect([...cache.store.keys()]).toEqual([f.key]);
    expect(await (await cache.match(f.key))?.text()).toBe("stale copy");
    use.release();
    expect(t.revoked).toContain(state.url);
    expect(t.loader.lookup(f.address)).toBeNull();
  });

  it("a seeded file is done and pinned at once, stored on disk, and survives eviction", async () => {
    const t = testLoader();
    const f = fileAddress("sent.jpg");
    const url = t.loader.seed(f.address, new Blob([bytes(1000)], { type: "image/jpeg" }));
    expect(t.loader.lookup(f.address)).toBe(url);
    await settle();
    expect(t.caches.caches.get("acct:u1:demo:chat-media")?.store.has(f.key)).toBe(true);
    t.settings.account = null;
    const list = files(t, 125);
    for (const g of list) g.use.want(1);
    for (let i = 0; i < 40; i++) await settle(10);
    for (const g of list) g.use.release();
    files(t, 1, { prefix: "h" })[0].use.want(1);
    await settle();
    expect(t.loader.lookup(f.address)).toBe(url);
    expect(t.server.requests.some((r) => r.url === f.key)).toBe(false);
  });

  it("clearing on the last sign-out deletes every chat media cache and only those", async () => {
    const t = testLoader();
    for (const name of ["acct:u1:demo:chat-media", "acct:u2:x:chat-avatars", "acct:u1:demo:chat-media-parts"])
      await t.caches.open(name);
    await t.caches.open("acct:u1:demo:other");
    await t.loader.clearAll();
    expect(await t.caches.keys()).toEqual(["acct:u1:demo:other"]);
  });
});

describe("views", () => {
  it("several views of one address share one entry and one request", async () => {
    const t = testLoader();
    const [f] = files(t, 1);
    const other: MediaUse = t.loader.use(fileAddress("f0.jpg", "another-token").address);
    f.use.want(1);
    other.want(2);
    await settle();
    expect(t.server.requests).toHaveLength(1);
    expect(other.state()).toEqual(f.use.state());
  });
});
