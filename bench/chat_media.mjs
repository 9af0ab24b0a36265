// The chat media loader in Chromium against the local server (orvex-api --site client/dist),
// each figure against a baseline measured in the same page:
//  1. 200 photos of 200 KB through the loader, against a plain pool of 4 fetch calls over the
//     same files (goal ≤ 1.2);
//  2. a 50 MiB video in parts mode, against one plain request for it (goal ≤ 1.3); beside it,
//     its 1 MiB ranges fetched 4 at a time without the loader (the floor of that ratio);
//     (beside it, the same pool reading the bodies in chunks, as a resumable download must:
//     the floor of the first ratio);
//  3. the same 200 photos again on a new loader, served from the disk cache, against the first
//     load (goal ≤ 0.5).
// Medians over BENCH_ROUNDS rounds; every round starts with empty caches.
import { launchBrowser, signedInPage, startServer } from "../e2e/lib/harness.js";

const PHOTOS = Number(process.env.BENCH_PHOTOS ?? 200);
const PHOTO_SIZE = 200_000;
const VIDEO_SIZE = 50 * 1_048_576;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);

function bytesOf(size, seed) {
  const out = new Uint8Array(size);
  for (let i = 0; i < size; i++) out[i] = (i * 31 + seed) & 0xff;
  return out;
}

const server = await startServer();
const browser = await launchBrowser();
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  const contexts = [];
  const s = {
    server,
    async newPage() {
      const context = await browser.newContext({ baseURL: server.baseUrl });
      contexts.push(context);
      return context.newPage();
    },
  };
  const { page, token } = await signedInPage(s, "admin", { e2eHooks: true });
  const upload = async (size, seed, type, name) => {
    const form = new FormData();
    form.set("context", "chat");
    form.set("file", new Blob([bytesOf(size, seed)], { type }), name);
    const response = await fetch(`${server.apiUrl}/upload`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}` },
      body: form,
    });
    if (response.status !== 200) throw new Error(`upload: ${response.status} ${await response.text()}`);
    return `${server.apiUrl}/files/${(await response.json()).key}?token=${encodeURIComponent(token)}`;
  };
  const photos = [];
  for (let i = 0; i < PHOTOS; i++) photos.push(await upload(PHOTO_SIZE, i, "image/jpeg", `p${i}.jpg`));
  const video = await upload(VIDEO_SIZE, 7, "video/mp4", "video.mp4");
  await page.goto("/cabinet/");
  await page.waitForFunction(() => !!window.orvexMedia);

  const run = (what, args) =>
    page.evaluate(
      async ({ what, photos, video, token, diskOn }) => {
        const plainUrl = (a) => a.replace(/[?&]token=[^&]*/, "");
        const clearCaches = async () => {
          for (const name of await caches.keys()) if (name.startsWith("acct:")) await caches.delete(name);
        };
        const headers = { Authorization: `Bearer ${token}` };
        const time = async (work) => {
          const t = performance.now();
          await work();
          return performance.now() - t;
        };
        const viaLoader = (loader, list) => Promise.all(list.map((a) => loader.fetchNow(a).url));
        if (what === "photos") {
          await clearCaches();
          const pool = await time(async () => {
            let next = 0;
            await Promise.all(
              [0, 1, 2, 3].map(async () => {
                while (next < photos.length) {
                  const response = await fetch(plainUrl(photos[next++]), { headers, cache: "no-store" });
                  await response.blob();
                }
              }),
            );
          });
          // The same pool reading each body in chunks, as resuming and progress need: the bytes
          // cross into the page and back into a blob, which `blob()` spares the baseline.
          const chunked = await time(async () => {
            let next = 0;
            await Promise.all(
              [0, 1, 2, 3].map(async () => {
                while (next < photos.length) {
                  const response = await fetch(plainUrl(photos[next++]), { headers, cache: "no-store" });
                  const reader = response.body.getReader();
                  const parts = [];
                  for (;;) {
                    const { done, value } = await reader.read();
                    if (done) break;
                    parts.push(value);
                  }
                  URL.revokeObjectURL(URL.createObjectURL(new Blob(parts)));
                }
              }),
            );
          });
          const loader = window.orvexMedia.createLoader({ parts: false, disk: diskOn });
          const first = await time(() => viaLoader(loader, photos));
          // The disk writes of the first load settle before the reload is timed.
          await new Promise((r) => setTimeout(r, 1500));
          const again = window.orvexMedia.createLoader({ parts: false });
          const reload = await time(() => viaLoader(again, photos));
          return { pool, chunked, first, reload };
        }
        await clearCaches();
        const plain = await time(async () => {
          const response = await fetch(plainUrl(video), { headers, cache: "no-store" });
          await response.blob();
        });
        // The same file as 1 MiB range requests, 4 at a time, read whole: the floor of parts mode.
        const partsPool = await time(async () => {
          const size = Number((await fetch(plainUrl(video), { method: "HEAD", headers })).headers.get("Content-Length"));
          const count = Math.ceil(size / 1_048_576);
          const blobs = [];
          let next = 0;
          await Promise.all(
            [0, 1, 2, 3].map(async () => {
              while (next < count) {
                const i = next++;
                const range = `bytes=${i * 1_048_576}-${Math.min(size, (i + 1) * 1_048_576) - 1}`;
                const response = await fetch(plainUrl(video), { headers: { ...headers, Range: range }, cache: "no-store" });
                blobs[i] = await response.blob();
              }
            }),
          );
          return new Blob(blobs);
        });
        const loader = window.orvexMedia.createLoader({ parts: true });
        const parts = await time(() => viaLoader(loader, [video]));
        return { plain, partsPool, parts };
      },
      { what, ...args },
    );

  // BENCH_DISK=0 times the photos without the disk cache (to see what its writes cost).
  const args = { photos, video, token, diskOn: process.env.BENCH_DISK !== "0" };
  await run("photos", args); // warm-up
  const photoRounds = [];
  const videoRounds = [];
  for (let r = 0; r < ROUNDS; r++) {
    photoRounds.push(await run("photos", args));
    videoRounds.push(await run("video", args));
  }
  const m = (list, key) => median(list.map((x) => x[key]));
  const pool = m(photoRounds, "pool");
  const chunked = m(photoRounds, "chunked");
  const first = m(photoRounds, "first");
  const reload = m(photoRounds, "reload");
  const plain = m(videoRounds, "plain");
  const parts = m(videoRounds, "parts");
  const partsPool = m(videoRounds, "partsPool");
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`${PHOTOS} photos of 200 KB: loader ${ms(first)}, pool of 4 fetch calls ${ms(pool)}`);
  console.log(`50 MiB video: parts mode ${ms(parts)}, one plain request ${ms(plain)}`);
  console.log(`reload from the disk cache ${ms(reload)}, first load ${ms(first)}`);
  console.log(`ratio photos loader/pool: ${(first / pool).toFixed(2)} (goal ≤ 1.2)`);
  console.log(`ratio photos pool read in chunks/pool: ${(chunked / pool).toFixed(2)} (the floor of a resumable read)`);
  console.log(`ratio video parts/plain: ${(parts / plain).toFixed(2)} (goal ≤ 1.3)`);
  console.log(`ratio video 4 plain part requests/plain: ${(partsPool / plain).toFixed(2)} (the floor of parts mode)`);
  console.log(`ratio reload/first: ${(reload / first).toFixed(2)} (goal ≤ 0.5)`);
  for (const context of contexts) await context.close().catch(() => {});
} finally {
  await browser.close().catch(() => {});
  await server.stop();
}
