// The chat media loader in Chromium against the real server: files uploaded through the API,
// driven through the page's test hooks (window.orvexMedia), watched through the server's
// download counters and switches and the page's own requests.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s.stop());

const MIB = 1_048_576;

function bytesOf(size, seed = 1) {
  const out = new Uint8Array(size);
  for (let i = 0; i < size; i++) out[i] = (i * 31 + seed) & 0xff;
  return out;
}

async function upload(token, size, { type = "image/jpeg", name = "photo.jpg", seed = 1 } = {}) {
  const form = new FormData();
  form.set("context", "chat");
  form.set("file", new Blob([bytesOf(size, seed)], { type }), name);
  const response = await fetch(`${s.server.apiUrl}/upload`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}` },
    body: form,
  });
  assert.equal(response.status, 200, await response.clone().text());
  return (await response.json()).key;
}

const control = (method, path, body) => s.server.control.call(method, path, body);
const counters = () => control("GET", "/files/counters");

/** A signed-in page with the loader's hooks, and a log of its file requests and answers. */
async function mediaPage(login = "admin", storage = {}) {
  const session = await signedInPage(s, login, { e2eHooks: true, storage });
  const { page, token } = session;
  const seen = [];
  page.on("response", (response) => {
    const request = response.request();
    if (!request.url().includes("/api/v1/files/")) return;
    seen.push({ url: request.url(), range: request.headers().range ?? null, status: response.status() });
  });
  page.on("requestfailed", (request) => {
    if (request.url().includes("/api/v1/files/"))
      seen.push({ url: request.url(), range: request.headers().range ?? null, status: 0 });
  });
  await page.goto("/cabinet/");
  await page.waitForFunction(() => !!window.orvexMedia);
  const address = (key) => `${s.server.apiUrl}/files/${key}?token=${encodeURIComponent(token)}`;
  const keyUrl = (key) => `${s.server.apiUrl}/files/${key}`;
  return { ...session, seen, address, keyUrl, requestsOf: (key) => seen.filter((r) => r.url.startsWith(keyUrl(key))) };
}

const entry = (page, address) => page.evaluate((a) => window.orvexMedia.entry(a), address);

/** Polls the loader's entry of an address until `check` holds (the site's policy forbids eval). */
async function until(page, address, check, what) {
  const deadline = Date.now() + 30_000;
  let last = null;
  while (Date.now() < deadline) {
    last = await entry(page, address);
    if (check(last)) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what}: ${JSON.stringify(last)}`);
}

/** Starts a download slowly, waits for its first bytes, and lets the view go: half loaded. */
async function halfLoaded(m, key) {
  await control("POST", "/files", { key, slowMs: 300, slowChunk: 32_768 });
  const id = await m.page.evaluate((a) => {
    const id = window.orvexMedia.use(a);
    window.orvexMedia.want(id, 1);
    return id;
  }, m.address(key));
  await until(m.page, m.address(key), (e) => e && e.got > 0, "first bytes");
  await m.page.evaluate((id) => window.orvexMedia.drop(id), id);
  await control("POST", "/files", { key, reset: true });
  return id;
}

test("50 photos with a slow body: at most 4 downloads at once, the ones on screen first", async () => {
  const m = await mediaPage();
  const keys = [];
  for (let i = 0; i < 50; i++) keys.push(await upload(m.token, 40_000, { seed: i }));
  await control("POST", "/files", { slowMs: 80, slowChunk: 16_384 });
  await control("DELETE", "/files/counters");
  await m.page.evaluate(
    (addresses) => {
      // Photos 20 and 21 are on screen (4050–4350 of 200 px rows), no others touch the edges.
      window.orvexMedia.gallery(addresses, { height: 300, itemHeight: 200, scrollTop: 4050 });
    },
    keys.map(m.address),
  );
  await m.page.waitForFunction(() => document.querySelectorAll('[data-status="done"]').length === 50, null, {
    timeout: 60_000,
  });
  const started = await m.page.evaluate(() => window.orvexMedia.started);
  assert.deepEqual(started.slice(0, 2).sort(), [m.keyUrl(keys[20]), m.keyUrl(keys[21])].sort());
  const c = await counters();
  assert.equal(c.peak, 4);
  assert.equal(c.total, 50);
  await control("DELETE", "/files");
  await m.page.close();
});

test("a half-loaded photo resumes with a 206", async () => {
  const m = await mediaPage();
  const key = await upload(m.token, 600_000);
  const id = await halfLoaded(m, key);
  const got = (await entry(m.page, m.address(key))).got;
  assert.ok(got > 0 && got < 600_000, `half loaded: ${got}`);
  await m.page.evaluate((id) => window.orvexMedia.want(id, 1), id);
  await until(m.page, m.address(key), (e) => e?.status === "done", "resumed");
  const last = m.requestsOf(key).at(-1);
  assert.equal(last.status, 206);
  assert.match(last.range, /^bytes=\d+-$/);
  assert.ok(Number(last.range.slice(6, -1)) > 0);
  const size = await m.page.evaluate((a) => window.orvexMedia.loader.inspect(a).blob.size, m.address(key));
  assert.equal(size, 600_000);
  await m.page.close();
});

test("range requests dropped: the resume fails once, the retry asks for the whole file, later resumes send no Range", async () => {
  const m = await mediaPage();
  const [first, second] = [await upload(m.token, 600_000, { seed: 2 }), await upload(m.token, 600_000, { seed: 3 })];
  const id = await halfLoaded(m, first);
  await control("POST", "/files", { key: first, ranges: "drop" });
  await m.page.evaluate((id) => window.orvexMedia.want(id, 1), id);
  await until(m.page, m.address(first), (e) => e?.status === "done", "whole file after the dropped range");
  const tries = m.requestsOf(first).slice(-2);
  assert.deepEqual(
    tries.map((r) => [r.status, r.range === null]),
    [
      [0, false],
      [200, true],
    ],
  );
  assert.equal(await m.page.evaluate(() => window.orvexMedia.loader.rangesDisabled), true);
  const next = await halfLoaded(m, second);
  await m.page.evaluate((id) => window.orvexMedia.want(id, 1), next);
  await until(m.page, m.address(second), (e) => e?.status === "done", "second file");
  const resumed = m.requestsOf(second).at(-1);
  assert.deepEqual([resumed.status, resumed.range], [200, null]);
  await control("DELETE", "/files");
  await m.page.close();
});

test("ranges ignored: a 200 to the range restarts the photo from zero", async () => {
  const m = await mediaPage();
  const key = await upload(m.token, 600_000, { seed: 4 });
  const id = await halfLoaded(m, key);
  await control("POST", "/files", { key, ranges: "off" });
  await m.page.evaluate((id) => window.orvexMedia.want(id, 1), id);
  await until(m.page, m.address(key), (e) => e?.status === "done", "restarted");
  const last = m.requestsOf(key).at(-1);
  assert.equal(last.status, 200);
  assert.match(last.range, /^bytes=\d+-$/);
  assert.deepEqual(await entry(m.page, m.address(key)).then((e) => [e.got, e.total]), [600_000, 600_000]);
  await control("DELETE", "/files");
  await m.page.close();
});

test("a 4 MiB file goes to the account's disk cache with its size, a 6 MiB one does not", async () => {
  const m = await mediaPage();
  const small = await upload(m.token, 4 * MIB, { type: "video/mp4", name: "four.mp4" });
  const large = await upload(m.token, 6 * MIB, { type: "video/mp4", name: "six.mp4" });
  await m.page.evaluate(
    (addresses) => {
      for (const a of addresses) window.orvexMedia.want(window.orvexMedia.use(a), 0);
    },
    [m.address(small), m.address(large)],
  );
  for (const key of [small, large]) await until(m.page, m.address(key), (e) => e?.status === "done", key);
  const name = `acct:${m.userId}:${m.company}:chat-media`;
  const stored = await m.page.waitForFunction(
    async ({ name, keys }) => {
      const cache = await caches.open(name);
      const answer = await cache.match(keys[0]);
      if (!answer) return null;
      return {
        size: answer.headers.get("X-Orvex-Size"),
        large: !!(await cache.match(keys[1])),
        keys: (await cache.keys()).map((r) => r.url),
      };
    },
    { name, keys: [m.keyUrl(small), m.keyUrl(large)] },
  );
  const value = await stored.jsonValue();
  assert.deepEqual(value, { size: "4194304", large: false, keys: [m.keyUrl(small)] });
  assert.ok(value.keys.every((k) => !k.includes("token=")));
  // A new page takes it from the disk cache without a request.
  await control("DELETE", "/files/counters");
  const again = await m.page.context().newPage();
  await again.addInitScript(() => {
    globalThis.__ORVEX_E2E__ = true;
  });
  await again.goto("/cabinet/");
  await again.waitForFunction(() => !!window.orvexMedia);
  await again.evaluate((a) => window.orvexMedia.want(window.orvexMedia.use(a), 1), m.address(small));
  await until(again, m.address(small), (e) => e?.status === "done", "from disk");
  assert.equal((await counters()).total, 0);
  await m.page.close();
});

test("a 5.5 MiB video in parts mode: 1 MiB parts, at most 4 at once, no parts left; the stream worker answers ranges", async () => {
  const m = await mediaPage("admin", { "orvex-chat-parts": "1" });
  const size = Math.floor(5.5 * MIB);
  const key = await upload(m.token, size, { type: "video/mp4", name: "clip.mp4" });
  await control("POST", "/files", { key, slowMs: 40, slowChunk: 65_536 });
  await control("DELETE", "/files/counters");
  await m.page.evaluate((a) => window.orvexMedia.want(window.orvexMedia.use(a), 0), m.address(key));
  await until(m.page, m.address(key), (e) => e?.status === "done", "video");
  const ranges = m.requestsOf(key).map((r) => [r.status, r.range]);
  const expected = [];
  for (let from = 0; from < size; from += MIB) expected.push([206, `bytes=${from}-${Math.min(size, from + MIB) - 1}`]);
  assert.deepEqual(ranges.sort(), expected.sort());
  const c = await counters();
  assert.equal(c.peak, 4);
  assert.equal(c.total, 6);
  const left = await m.page.evaluate(
    async (name) => (await (await caches.open(name)).keys()).length,
    `acct:${m.userId}:${m.company}:chat-media-parts`,
  );
  assert.equal(left, 0);
  await control("DELETE", "/files");

  // The stream worker controls the page and answers from the loaded file.
  await m.page.waitForFunction(() => navigator.serviceWorker.controller?.scriptURL.endsWith("/sw.js?stream=1"), null, {
    timeout: 15_000,
  });
  const stream = await m.page.evaluate((a) => window.orvexMedia.streamAddress(a), m.address(key));
  assert.equal(stream, `/cabinet/__stream/${encodeURIComponent(m.keyUrl(key))}`);
  const answers = await m.page.evaluate(
    async ({ stream, size }) => {
      const part = await fetch(stream, { headers: { Range: `bytes=${size - 10}-` } });
      const beyond = await fetch(stream, { headers: { Range: `bytes=${size}-` } });
      return [
        [part.status, part.headers.get("Content-Range"), (await part.arrayBuffer()).byteLength],
        [beyond.status, beyond.headers.get("Content-Range")],
      ];
    },
    { stream, size },
  );
  assert.deepEqual(answers, [
    [206, `bytes ${size - 10}-${size - 1}/${size}`, 10],
    [416, `bytes */${size}`],
  ]);
  await m.page.close();
});

test("bad input: an unknown file is gone after exactly one request; a range past the end is 416 with the total", async () => {
  const m = await mediaPage();
  const missing = "no-such-file-key";
  await m.page.evaluate((a) => window.orvexMedia.want(window.orvexMedia.use(a), 1), m.address(missing));
  await until(m.page, m.address(missing), (e) => e?.status === "gone", "gone");
  await m.page.waitForTimeout(2_500);
  assert.equal(m.requestsOf(missing).length, 1);

  const key = await upload(m.token, 1000);
  const beyond = await fetch(`${s.server.apiUrl}/files/${key}`, {
    headers: { Authorization: `Bearer ${m.token}`, Range: "bytes=1000-" },
  });
  assert.equal(beyond.status, 416);
  assert.equal(beyond.headers.get("content-range"), "bytes */1000");
  await m.page.close();
});
