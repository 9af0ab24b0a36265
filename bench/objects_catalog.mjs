// The object catalog in Chromium:
//  1. one search keystroke over 5,000 objects through the catalog's filter (tabs and search over
//     its prepared rows), against a plain Array.filter over the same records;
//  2. the first paint of the catalog screen (list answer in, rows drawn) with 5,000 objects,
//     against the same screen with 50.
// Prints the medians and the ratios (goals: keystroke ≤ 3×, first paint ≤ 2×).
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { clientDir, startBenchPage } from "./lib/page_bench.mjs";

const MANY = Number(process.env.BENCH_OBJECTS ?? 5_000);
const FEW = 50;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 21);
const PAINT_ROUNDS = Number(process.env.BENCH_PAINT_ROUNDS ?? 7);

const work = mkdtempSync(join(tmpdir(), "orvex-bench-objects-"));
const src = (p) => JSON.stringify(join(clientDir, "src", p));
// Bare imports would be looked up beside the work folder: take the client's own copies.
const dep = (p) => JSON.stringify(join(clientDir, "node_modules", p));

// The saved session goes in before the page's modules read it.
const session = { id: "u1:c1", accessToken: "a", refreshToken: "r", user: { id: "u1", name: "Bench" }, company: "c1", scope: null };
writeFileSync(
  join(work, "index.html"),
  `<!doctype html><html><head><meta charset="utf-8"></head><body><div id="root"></div>
<script>localStorage.setItem("orvex-auth-v2", ${JSON.stringify(JSON.stringify({ sessions: [session], activeId: "u1:c1" }))});</script>
<script type="module" src="./bench.ts"></script></body></html>`,
);
writeFileSync(
  join(work, "bench.ts"),
  `
import { createElement } from ${dep("react/index.js")};
import { createRoot } from ${dep("react-dom/client.js")};
import { ObservableStore } from ${src("core/store/index.ts")};
import { UiProvider } from ${src("core/ui/index.ts")};
import { ObjectCatalog } from ${src("cabinet/objects/catalog/ObjectCatalog.tsx")};
import { catalogRows, filterRows } from ${src("cabinet/objects/catalog/model.ts")};
import { installObjectsModule } from ${src("cabinet/objects/module.ts")};
import { RegisterCopy } from ${src("cabinet/objects/store.ts")};
import { installTicketsModule } from ${src("cabinet/tickets/module.ts")};
import { TicketStore } from ${src("cabinet/tickets/store.ts")};
import { TicketOutbox } from ${src("cabinet/tickets/outbox.ts")};
import { ProposedQueue } from ${src("cabinet/tickets/proposed.ts")};
import type { ServiceObject } from ${src("cabinet/objects/model.ts")};

const STREETS = ["Ленина", "Фрунзе", "Кирова", "Иркутский тракт", "Мира", "Советская", "Гагарина", "Пушкина"];
function object(i: number): ServiceObject {
  const street = STREETS[i % STREETS.length];
  return {
    id: "obj-" + i,
    title: street + ", " + (i % 300),
    address: "г. Томск, ул. " + street + ", д. " + (i % 300) + ", корп. " + (i % 4),
    lat: null, lon: null, houseGuid: null, geoPrecision: null,
    buildingsCount: 1, entrancesCount: 2, cityId: null, districtId: null,
    images: [], videos: [],
    liftsCount: i % 5, workingLiftsCount: Math.max(0, (i % 5) - (i % 7 === 0 ? 1 : 0)),
  };
}

function median(values: number[]) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const w = window as unknown as Record<string, unknown>;

w.runSearch = (n: number, rounds: number) => {
  const objects = Array.from({ length: n }, (_, i) => object(i));
  const rows = catalogRows(objects, null);
  const queries = ["л", "ле", "лен", "ленин", "мира", "корп. 3", "кирова, 12", "тракт"];
  const catalog: number[] = [];
  const plain: number[] = [];
  let found = 0;
  for (let r = 0; r < rounds; r++) {
    for (const q of queries) {
      let t = performance.now();
      const a = filterRows(rows, "all", q);
      catalog.push(performance.now() - t);
      t = performance.now();
      const b = objects.filter((o) => (o.title + " " + (o.address ?? "")).toLowerCase().includes(q));
      plain.push(performance.now() - t);
      found += a.length + b.length;
    }
  }
  // Single keystrokes are near the timer's resolution: report the mean over all of them.
  const mean = (v: number[]) => v.reduce((a, b) => a + b, 0) / v.length;
  return { catalog: mean(catalog), plain: mean(plain), found };
};

let objects: ServiceObject[] = [];
const json = (body: unknown) => new Response(JSON.stringify(body), { status: 200, headers: { "Content-Type": "application/json" } });
window.fetch = (async (input: RequestInfo | URL) => {
  const url = new URL(String(input instanceof Request ? input.url : input), location.href);
  if (url.pathname.endsWith("/objects")) return json(objects);
  if (url.pathname.endsWith("/maintenance/assignment")) return json({ objects: [] });
  return new Response("{}", { status: 404 });
}) as typeof fetch;

const perms = ["objects.list", "objects.create"];
const caps = new ObservableStore({ ready: true, perms, objectIds: null, hint: null });
const capabilities = { get: () => caps.getState(), subscribe: (l: () => void) => caps.subscribe(l) };
const accounts = { accountKey: () => "u1:c1", savedAccountKey: () => "u1:c1", watch: (l: (k: string | null) => void) => l("u1:c1"), user: () => ({ id: "u1", name: "Bench" }) };
const realtime = { start() {}, on: () => () => {}, onConnection: () => () => {}, onWake: () => () => {} };
const cache = { read: async () => undefined, write: async () => {} };
const store = new TicketStore({ api: { sync: async () => ({ tickets: [], deletedIds: [], serverTime: "S", nextSinceId: null, truncated: false }) }, capabilities, accounts, cache, realtime, onPageHide: () => {} });
const outbox = new TicketOutbox({ api: { createWithId: async () => { throw new Error("no"); } }, store, accounts, realtime, storage: null } as never);
const proposed = new ProposedQueue({ api: { proposed: async () => [] }, store, realtime } as never);
installTicketsModule({ store, outbox, proposed, capabilities });
installObjectsModule({ register: new RegisterCopy({ accounts, cache, api: { objects: async () => [], lifts: async () => [] } }), rights: capabilities });

w.paintCatalog = async (n: number) => {
  objects = Array.from({ length: n }, (_, i) => object(i));
  const host = document.getElementById("root")!;
  const t0 = performance.now();
  const root = createRoot(host);
  root.render(createElement(UiProvider, null, createElement(ObjectCatalog, { url: "/cabinet/objects/", active: true, navigate: () => {} })));
  await new Promise<void>((done) => {
    const check = () => (host.querySelector(".catalog-row") ? done() : requestAnimationFrame(check));
    check();
  });
  const painted = await new Promise<number>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now()))));
  const rows = host.querySelectorAll(".catalog-row").length;
  const tab = host.querySelector('[role="tab"]')?.textContent ?? "";
  root.unmount();
  return { ms: painted - t0, rows, tab };
};
w.benchReady = true;
`,
);

let bench;
try {
  bench = await startBenchPage(work);
  const first = await bench.open();
  const s = await first.evaluate(([n, r]) => window.runSearch(n, r), [MANY, ROUNDS]);
  await first.close();

  const many = [];
  const few = [];
  for (let r = 0; r < PAINT_ROUNDS; r++) {
    for (const [n, into] of [[MANY, many], [FEW, few]]) {
      const page = await bench.open();
      const res = await page.evaluate((count) => window.paintCatalog(count), n);
      if (res.rows === 0 || res.tab !== `Все ${n}`) throw new Error(`catalog of ${n} drew ${res.rows} rows, tab "${res.tab}"`);
      into.push(res.ms);
      await page.close();
    }
  }
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const ms = (v) => v.toFixed(3).padStart(10) + " ms";
  console.log(`objects: ${MANY}; means of ${ROUNDS}×8 keystrokes, medians of ${PAINT_ROUNDS} first paints`);
  console.log(`catalog search keystroke        ${ms(s.catalog)}`);
  console.log(`plain Array.filter (baseline)   ${ms(s.plain)}`);
  console.log(`first paint, ${MANY} objects      ${ms(median(many))}`);
  console.log(`first paint, ${FEW} objects (base)   ${ms(median(few))}`);
  console.log(`keystroke / Array.filter        ${(s.catalog / s.plain).toFixed(2)}x (goal ≤ 3x)`);
  console.log(`first paint ${MANY} / ${FEW}         ${(median(many) / median(few)).toFixed(2)}x (goal ≤ 2x)`);
} finally {
  await bench?.close();
  rmSync(work, { recursive: true, force: true });
}
