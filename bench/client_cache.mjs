// OfflineCache in Chromium: the write and the read of one entry holding 10,000 ticket-sized
// records (about 1 KB each), against structuredClone of the same value in the same page.
// Prints the medians and, last, the ratio (cache write + read) / structuredClone.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { clientDir, startBenchPage } from "./lib/page_bench.mjs";

const RECORDS = Number(process.env.BENCH_RECORDS ?? 10_000);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 15);

const work = mkdtempSync(join(tmpdir(), "orvex-bench-cache-"));
const cacheModule = join(clientDir, "src/core/cache/offline_cache.ts");

writeFileSync(
  join(work, "index.html"),
  `<!doctype html><html><head><meta charset="utf-8"></head><body><script type="module" src="./bench.ts"></script></body></html>`,
);
writeFileSync(
  join(work, "bench.ts"),
  `
import { OfflineCache } from ${JSON.stringify(cacheModule)};

function ticket(i: number) {
  // About 1 KB once stored: the fields a ticket list keeps on the device.
  return {
    id: "00000000-0000-4000-8000-" + String(i).padStart(12, "0"),
    number: 100000 + i,
    type: i % 3 === 0 ? "repair" : "emergency",
    status: ["new", "assigned", "en_route", "in_progress", "completed"][i % 5],
    stage: null,
    priority: i % 4,
    objectId: "obj-" + (i % 400),
    liftId: "lift-" + (i % 1200),
    address: "г. Новосибирск, ул. Красный проспект, д. " + (i % 300) + ", подъезд " + (i % 8),
    title: "Остановка лифта между этажами, пассажиры в кабине",
    description: "Заявитель сообщает, что лифт остановился между 5 и 6 этажами. В кабине двое взрослых. Требуется срочная эвакуация и осмотр лебедки, дверей шахты и контроллера.",
    reporterName: "Иванова Мария Петровна",
    reporterPhone: "+7 913 555-" + String(i % 10000).padStart(4, "0"),
    assigneeIds: ["emp-" + (i % 60), "emp-" + ((i + 7) % 60)],
    createdAt: new Date(1767225600000 + i * 60000).toISOString(),
    updatedAt: new Date(1767225600000 + i * 90000).toISOString(),
    dueAt: new Date(1767225600000 + i * 60000 + 7200000).toISOString(),
    tags: ["застревание", "срочно"],
    pending: false,
    version: i,
  };
}

function median(values: number[]) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

(window as unknown as { runBench: (records: number, rounds: number) => Promise<object> }).runBench = async (
  records: number,
  rounds: number,
) => {
  const value = { cursor: "c-1", tickets: Array.from({ length: records }, (_, i) => ticket(i)) };
  const bytes = new TextEncoder().encode(JSON.stringify(value)).length;
  const cache = new OfflineCache("orvex-bench-cache");
  const key = "u1:c1|tickets";
  await cache.db();
  // Warm-up: the first write creates the entry and lets the engine settle.
  await cache.write([[key, value]]);
  await cache.read(key);
  structuredClone(value);
  const writes: number[] = [];
  const reads: number[] = [];
  const clones: number[] = [];
  for (let r = 0; r < rounds; r++) {
    let t = performance.now();
    const ok = await cache.write([[key, value]]);
    writes.push(performance.now() - t);
    if (!ok) throw new Error("write failed");
    t = performance.now();
    const back = await cache.read<typeof value>(key);
    reads.push(performance.now() - t);
    if (!back || back.tickets.length !== records) throw new Error("read gave a different value");
    t = performance.now();
    const copy = structuredClone(value);
    clones.push(performance.now() - t);
    if (copy.tickets.length !== records) throw new Error("clone differs");
  }
  return { bytes, write: median(writes), read: median(reads), clone: median(clones) };
};
(window as unknown as { benchReady: boolean }).benchReady = true;
`,
);

let bench;
try {
  bench = await startBenchPage(work);
  const page = await bench.open();
  const r = await page.evaluate(([records, rounds]) => window.runBench(records, rounds), [RECORDS, ROUNDS]);
  const ms = (v) => v.toFixed(2).padStart(9) + " ms";
  console.log(`records: ${RECORDS}, value: ${(r.bytes / 1024 / 1024).toFixed(2)} MiB as JSON, rounds: ${ROUNDS} (medians)`);
  console.log(`OfflineCache write        ${ms(r.write)}`);
  console.log(`OfflineCache read         ${ms(r.read)}`);
  console.log(`structuredClone baseline  ${ms(r.clone)}`);
  console.log(`write / clone             ${(r.write / r.clone).toFixed(2)}x`);
  console.log(`read / clone              ${(r.read / r.clone).toFixed(2)}x`);
  console.log(`(write + read) / clone    ${((r.write + r.read) / r.clone).toFixed(2)}x`);
} finally {
  await bench?.close();
  rmSync(work, { recursive: true, force: true });
}
