// Applying 10,000 feed updates through UpdatesEngine (live frames of one update each, the
// worst case for its bookkeeping), against a plain loop doing the same bookkeeping: the
// contiguity check, the stored number and one listener call per update. Prints the medians and
// the ratio engine / loop.
import { createRequire } from "node:module";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const root = resolve(import.meta.dirname, "..");
const clientDir = join(root, "client");
const fromClient = createRequire(join(clientDir, "package.json"));
const { build } = await import(pathToFileURL(fromClient.resolve("vite")).href);

const UPDATES = Number(process.env.BENCH_UPDATES ?? 10_000);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 15);

const work = mkdtempSync(join(tmpdir(), "orvex-bench-realtime-"));
const entry = join(work, "bench.ts");
writeFileSync(
  entry,
  `
import { UpdatesEngine } from ${JSON.stringify(join(clientDir, "src/core/realtime/updates_engine.ts"))};

class Storage {
  values = new Map<string, string>();
  getItem(k: string) { return this.values.get(k) ?? null; }
  setItem(k: string, v: string) { this.values.set(k, v); }
  removeItem(k: string) { this.values.delete(k); }
}

function frames(n: number) {
  const out = [];
  for (let i = 1; i <= n; i += 1) {
    out.push({
      event: "updates",
      updates: [{ kind: "message_new", chatId: "c" + (i % 50), messageId: "m" + i, pts: i, ptsCount: 1 }],
      messages: {}, chats: {}, drafts: {}, state: { pts: i },
    });
  }
  return out;
}

export async function engineRun(n: number): Promise<number> {
  const storage = new Storage();
  storage.setItem("orvex.chat.pts.u1:c1", "0");
  let deliver: (f: unknown) => void = () => {};
  const engine = new UpdatesEngine({
    connection: {
      start() {}, on(l: (f: any) => void) { deliver = l; return () => {}; },
      onConnection() { return () => {}; }, onWake() { return () => {}; }, setPollCursor() {},
    },
    accounts: { snapshot: () => ({ accessToken: "t", user: { id: "u1" }, company: "c1" }), subscribe: () => () => {} },
    storage: () => storage,
    get: async () => ({ updates: [], state: { pts: 0 } }),
  });
  let seen = 0;
  engine.onUpdates((batch) => { seen += batch.updates.length; });
  engine.start();
  await Promise.resolve(); await Promise.resolve(); await Promise.resolve();
  const list = frames(n);
  const start = performance.now();
  for (const f of list) deliver(f);
  const ms = performance.now() - start;
  if (seen !== n) throw new Error("engine applied " + seen + " of " + n);
  return ms;
}

export function loopRun(n: number): number {
  const storage = new Storage();
  const list = frames(n);
  let pts = 0;
  let seen = 0;
  const listener = (updates: unknown[]) => { seen += updates.length; };
  const start = performance.now();
  for (const f of list) {
    for (const u of f.updates) {
      if (u.pts <= pts || u.pts - u.ptsCount !== pts) continue;
      pts = u.pts;
      listener([u]);
      storage.setItem("orvex.chat.pts.u1:c1", String(pts));
    }
  }
  const ms = performance.now() - start;
  if (seen !== n) throw new Error("loop applied " + seen);
  return ms;
}
`,
);

try {
  await build({
    configFile: false,
    logLevel: "silent",
    root: work,
    build: { ssr: entry, outDir: join(work, "out"), emptyOutDir: true, target: "node20", minify: false },
  });
  const mod = await import(pathToFileURL(join(work, "out", "bench.mjs")).href).catch(() =>
    import(pathToFileURL(join(work, "out", "bench.js")).href),
  );
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const engine = [];
  const loop = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    engine.push(await mod.engineRun(UPDATES));
    loop.push(mod.loopRun(UPDATES));
  }
  const e = median(engine);
  const l = median(loop);
  console.log(`UpdatesEngine, ${UPDATES} live updates: median ${e.toFixed(2)} ms`);
  console.log(`plain loop, same bookkeeping:     median ${l.toFixed(2)} ms`);
  console.log(`ratio engine/loop: ${(e / l).toFixed(2)}`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
