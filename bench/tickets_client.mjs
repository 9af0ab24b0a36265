// The ticket store in Chromium:
//  1. merging a sync answer of 10,000 tickets (about 1.5 KB each) into the store's list, against
//     inserting the same records into a plain Map; an unchanged merge must keep the list identity;
//  2. first paint of the cached list after a cold offline start (a fresh page whose sync fails),
//     against reading the same cache entry and painting it without the store.
// Prints the medians and the ratios.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { clientDir, startBenchPage } from "./lib/page_bench.mjs";

const RECORDS = Number(process.env.BENCH_RECORDS ?? 10_000);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 11);
const PAINT_ROUNDS = Number(process.env.BENCH_PAINT_ROUNDS ?? 7);

const work = mkdtempSync(join(tmpdir(), "orvex-bench-tickets-"));
const src = (p) => JSON.stringify(join(clientDir, "src", p));

writeFileSync(
  join(work, "index.html"),
  `<!doctype html><html><head><meta charset="utf-8"></head><body><ul id="list"></ul><script type="module" src="./bench.ts"></script></body></html>`,
);
writeFileSync(
  join(work, "bench.ts"),
  `
import { mergeTickets, type Ticket } from ${src("cabinet/tickets/model.ts")};
import { TicketStore } from ${src("cabinet/tickets/store.ts")};
import { ObservableStore } from ${src("core/store/index.ts")};
import { OfflineCache } from ${src("core/cache/offline_cache.ts")};

const KEY = "u1:c1";
const DB = "orvex-bench-tickets";

function ticket(i: number, version = 0): Ticket {
  const at = new Date(1767225600000 + i * 60000 + version * 1000).toISOString();
  return {
    id: "00000000-0000-4000-8000-" + String(i).padStart(12, "0"),
    shortId: String(100000 + i),
    objectId: "obj-" + (i % 400),
    objectName: "г. Новосибирск, ул. Красный проспект, д. " + (i % 300),
    liftId: "lift-" + (i % 1200),
    liftName: "Подъезд " + (i % 8) + ", пассажирский",
    liftNumber: String(i % 8),
    entrance: String(i % 8),
    description:
      "Заявитель сообщает, что лифт остановился между 5 и 6 этажами. В кабине двое взрослых. " +
      "Требуется срочная эвакуация и осмотр лебедки, дверей шахты и контроллера станции управления.",
    ticketType: ["stuck", "stopped", "emergency", "intercom"][i % 4],
    status: ["new", "in_progress", "waiting", "completed"][i % 4],
    eventTime: at,
    resolutionTime: null,
    createdAt: at,
    updatedAt: at,
    acceptedAt: null,
    enRouteAt: null,
    arrivedAt: null,
    creatorId: "u" + (i % 40),
    creatorName: "Смирнова Ольга Игоревна",
    assignedMechanicId: "u" + (i % 60),
    assignedMechanicName: "Кузнецов Иван Сергеевич",
    photos: [],
    timeline: [
      { id: "e1-" + i, type: "created", timestamp: at, actor: "Смирнова Ольга Игоревна" },
      { id: "e2-" + i, type: "mechanicAssigned", title: "Кузнецов Иван Сергеевич", timestamp: at },
    ],
    completionReport: null,
    completionReportMediaUrls: [],
    source: "manual",
    sourceRecordingId: null,
    chatId: null,
  };
}

function median(values: number[]) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const w = window as unknown as Record<string, unknown>;

w.runMerge = (records: number, rounds: number) => {
  const base = Array.from({ length: records }, (_, i) => ticket(i));
  const bytes = new TextEncoder().encode(JSON.stringify(base)).length / records;
  const merges: number[] = [];
  const maps: number[] = [];
  const unchanged: number[] = [];
  let identityKept = true;
  for (let r = 0; r < rounds; r++) {
    // A fresh answer every round, read from JSON text as the client reads the server's:
    // every ticket changed once more. The baseline gets its own copy read the same way (a
    // string is hashed on its first use as a key, so a side given the other side's strings
    // would be spared that work), and the unchanged merge gets the same answer read again.
    const text = JSON.stringify(Array.from({ length: records }, (_, i) => ticket(i, r + 1)));
    const answer: Ticket[] = JSON.parse(text);
    const forMap: Ticket[] = JSON.parse(text);
    const same: Ticket[] = JSON.parse(text);
    let t = performance.now();
    const merged = mergeTickets(base, answer);
    merges.push(performance.now() - t);
    if (merged.length !== records || merged === base) throw new Error("merge did not apply");
    t = performance.now();
    const map = new Map<string, Ticket>();
    for (const x of base) map.set(x.id, x);
    for (const x of forMap) map.set(x.id, x);
    maps.push(performance.now() - t);
    if (map.size !== records) throw new Error("map differs");
    t = performance.now();
    const again = mergeTickets(merged, same);
    unchanged.push(performance.now() - t);
    if (again !== merged) identityKept = false;
  }
  return { bytes, merge: median(merges), map: median(maps), unchanged: median(unchanged), identityKept };
};

w.prepareCache = async (records: number) => {
  const cache = new OfflineCache(DB);
  const list = Array.from({ length: records }, (_, i) => ticket(i));
  const ok = await cache.write([[KEY + "|tickets", { list, cursor: list[records - 1].updatedAt, cursorAt: Date.now() }]]);
  if (!ok) throw new Error("cache write failed");
};

function paint(list: Ticket[]) {
  const ul = document.getElementById("list")!;
  ul.textContent = "";
  const rows = [...list].sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : -1)).slice(0, 50);
  for (const t of rows) {
    const li = document.createElement("li");
    li.textContent = "№ " + t.shortId + " · " + t.objectName + " · " + t.description;
    ul.appendChild(li);
  }
  return new Promise<number>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now()))));
}

// A cold start without network: the store reads its mirror, the sync fails, the list paints.
w.paintFromStore = async () => {
  const t0 = performance.now();
  const caps = new ObservableStore({ ready: false, perms: [] as string[], objectIds: null, hint: { modules: [], perms: ["tickets.list"] } });
  const cache = new OfflineCache(DB);
  const store = new TicketStore({
    api: { sync: async () => { throw new Error("offline"); } },
    capabilities: { get: () => caps.getState(), subscribe: (l) => caps.subscribe(l) },
    accounts: { accountKey: () => KEY, savedAccountKey: () => KEY, watch: (l) => l(KEY) },
    cache: { read: (k) => cache.read(k), write: async (k, v) => void (await cache.write([[k, v]])) },
    realtime: { start() {}, on: () => () => {}, onConnection: () => () => {}, onWake: () => () => {} },
    onPageHide: () => {},
  });
  const ready = new Promise<void>((done) => {
    const stop = store.state.subscribe(() => {
      if (store.state.getState().ready) {
        stop();
        done();
      }
    });
  });
  store.ensureStarted();
  await ready;
  const painted = await paint(store.state.getState().list);
  return { ms: painted - t0, count: store.state.getState().list.length };
};

w.paintFromCache = async () => {
  const t0 = performance.now();
  const cache = new OfflineCache(DB);
  const entry = await cache.read<{ list: Ticket[] }>(KEY + "|tickets");
  const painted = await paint(entry!.list);
  return { ms: painted - t0, count: entry!.list.length };
};
w.benchReady = true;
`,
);

let bench;
try {
  bench = await startBenchPage(work);
  const open = () => bench.open();

  const first = await open();
  const m = await first.evaluate(([n, r]) => window.runMerge(n, r), [RECORDS, ROUNDS]);
  await first.evaluate((n) => window.prepareCache(n), RECORDS);
  await first.close();

  const store = [];
  const plain = [];
  for (let r = 0; r < PAINT_ROUNDS; r++) {
    for (const [fn, into] of [["paintFromStore", store], ["paintFromCache", plain]]) {
      const page = await open();
      const res = await page.evaluate((name) => window[name](), fn);
      if (res.count !== RECORDS) throw new Error(`${fn} painted ${res.count} tickets`);
      into.push(res.ms);
      await page.close();
    }
  }
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const ms = (v) => v.toFixed(2).padStart(9) + " ms";
  console.log(`tickets: ${RECORDS}, ${(m.bytes / 1024).toFixed(2)} KB each as JSON; medians of ${ROUNDS} merges, ${PAINT_ROUNDS} cold starts`);
  console.log(`store merge of a sync answer   ${ms(m.merge)}`);
  console.log(`plain Map insert (baseline)    ${ms(m.map)}`);
  console.log(`unchanged merge                ${ms(m.unchanged)}  list identity kept: ${m.identityKept ? "yes" : "NO"}`);
  console.log(`cold offline first paint       ${ms(median(store))}`);
  console.log(`cache read + paint (baseline)  ${ms(median(plain))}`);
  console.log(`merge / Map                    ${(m.merge / m.map).toFixed(2)}x`);
  console.log(`first paint / cache read+paint ${(median(store) / median(plain)).toFixed(2)}x`);
  if (!m.identityKept) process.exitCode = 1;
} finally {
  await bench?.close();
  rmSync(work, { recursive: true, force: true });
}
