// The messenger's chat list in Chromium:
//  1. 10,000 feed updates over 200 chats, in "updates" frames of 100, through the updates engine,
//     the list store's reducer and a rendered 200-row list, against one fresh render of the
//     final 200-row list in the same page (goal: p95 per batch at most 2×);
//  2. the chat cache's flush of 200 chats plus 30 chats × 50 messages, against one put of the
//     same JSON as a single entry (goal: at most 2×).
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { clientDir, startBenchPage } from "./lib/page_bench.mjs";

const UPDATES = Number(process.env.BENCH_UPDATES ?? 10_000);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 11);

const work = mkdtempSync(join(tmpdir(), "orvex-bench-chat-"));
const src = (p) => JSON.stringify(join(clientDir, "src", p));
const dep = (p) => JSON.stringify(join(clientDir, "node_modules", p));

writeFileSync(
  join(work, "index.html"),
  `<!doctype html><html><head><meta charset="utf-8"></head><body><div id="root"></div><div id="base"></div>
<script type="module" src="./bench.ts"></script></body></html>`,
);
writeFileSync(
  join(work, "bench.ts"),
  `
import { createElement } from ${dep("react/index.js")};
import { createRoot } from ${dep("react-dom/client.js")};
import { flushSync } from ${dep("react-dom/index.js")};
import { ObservableStore, useStore } from ${src("core/store/index.ts")};
import { UiProvider } from ${src("core/ui/index.ts")};
import { OfflineCache } from ${src("core/cache/offline_cache.ts")};
import { UpdatesEngine } from ${src("core/realtime/updates_engine.ts")};
import { ChatListStore } from ${src("cabinet/chat/list/store.ts")};
import { displayOrder } from ${src("cabinet/chat/list/order.ts")};
import { ChatRow } from ${src("cabinet/chat/list/ChatRow.tsx")};
import { ChatCache } from ${src("cabinet/chat/cache.ts")};

const CHATS = 200;
const w = window as unknown as Record<string, unknown>;
const chat = (i: number) => ({
  id: "c" + i, type: i % 3 ? "group" : "direct", title: "Чат номер " + i, unreadCount: 0,
  lastMessageText: "Первое сообщение", lastMessageAt: new Date(1767225600000 + i * 1000).toISOString(), lastSenderId: "9",
  participants: [{ userId: "7", name: "Я" }, { userId: String(100 + i), name: "Коллега " + i }],
});
const message = (n: number, chatId: string) => ({
  id: "m" + n, chatId, senderId: n % 4 ? "9" : "7", type: "text", content: "Сообщение номер " + n + " о заявке на Садовой",
  createdAt: new Date(1767300000000 + n * 1000).toISOString(), seq: n, chatSeq: n,
});
const percentile = (v: number[], p: number) => { const s = [...v].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
const median = (v: number[]) => percentile(v, 0.5);

function List(props: { store: ChatListStore }) {
  const chats = useStore(props.store.state, (s) => s.chats);
  const rows = displayOrder(chats, { kind: "main" });
  return createElement("div", null, rows.map((c) => createElement(ChatRow, {
    key: c.id, chat: c, me: "7", online: false, pinned: !!c.pinned, muted: false, menu: [], onMenu: () => {}, onOpen: () => {},
  })));
}

w.runList = async (updates: number) => {
  let frameListener: (f: Record<string, unknown>) => void = () => {};
  const connection = { start() {}, on: (l: typeof frameListener) => { frameListener = l; return () => {}; }, onConnection: () => () => {}, onWake: () => () => {}, setPollCursor() {} };
  const view = { accessToken: "t", user: { id: "7" }, company: "c" };
  const accounts = { snapshot: () => view, subscribe: () => () => {} };
  const memory = new Map<string, string>();
  const storage = { getItem: (k: string) => memory.get(k) ?? null, setItem: (k: string, v: string) => void memory.set(k, v), removeItem: (k: string) => void memory.delete(k) };
  const engine = new UpdatesEngine({ connection, accounts, get: async () => ({ pts: 0, boxes: {} }), storage: () => storage });
  const initial = Array.from({ length: CHATS }, (_, i) => chat(i));
  const store = new ChatListStore({
    api: { list: async () => initial, get: async (id: string) => chat(Number(id.slice(1))), presence: async () => ({}) } as never,
    cache: { chats: async () => null, putChats: () => {} },
    feed: engine, frames: { on: () => () => {} }, receipts: { send: () => {} }, me: () => "7", storage: () => null,
  });
  store.start();
  await store.load();
  await engine.sync();
  const host = document.getElementById("root")!;
  const root = createRoot(host);
  flushSync(() => root.render(createElement(UiProvider, null, createElement(List, { store }))));
  const batches: number[] = [];
  let pts = 0;
  for (let b = 0; b < updates / 100; b++) {
    const list = [], messages: Record<string, unknown> = {};
    for (let i = 0; i < 100; i++) {
      pts += 1;
      const chatId = "c" + ((pts * 7919) % CHATS);
      list.push({ kind: "message_new", chatId, messageId: "m" + pts, pts, ptsCount: 1 });
      messages["m" + pts] = message(pts, chatId);
    }
    const frame = { event: "updates", updates: list, messages, chats: {}, drafts: {}, state: { pts, date: "" } };
    const t0 = performance.now();
    flushSync(() => frameListener(frame));
    batches.push(performance.now() - t0);
  }
  const rowsShown = host.querySelectorAll(".chat-row").length;
  const unread = store.chats.reduce((n, c) => n + c.unreadCount, 0);
  const final = store.chats;
  root.unmount();
  // The baseline: one fresh render of the final list.
  const fresh: number[] = [];
  const still = new ObservableStore({ chats: final });
  for (let r = 0; r < 11; r++) {
    const baseHost = document.getElementById("base")!;
    const t0 = performance.now();
    const baseRoot = createRoot(baseHost);
    flushSync(() => baseRoot.render(createElement(UiProvider, null, createElement(List, { store: { state: still } as never }))));
    fresh.push(performance.now() - t0);
    baseRoot.unmount();
  }
  store.dispose();
  return { p95: percentile(batches, 0.95), median: median(batches), fresh: median(fresh), rowsShown, unread };
};

w.runCache = async (rounds: number) => {
  const store = new OfflineCache("orvex-bench-chat-cache");
  await store.db();
  const cache = new ChatCache(store, () => "7:c", 60_000);
  const chats = Array.from({ length: CHATS }, (_, i) => chat(i));
  const perChat = Array.from({ length: 30 }, (_, c) => Array.from({ length: 50 }, (_, i) => message(c * 50 + i, "c" + c)));
  const flushes: number[] = [];
  const puts: number[] = [];
  for (let r = 0; r < rounds; r++) {
    cache.putChats(chats);
    perChat.forEach((list, c) => cache.putMessages("c" + c, list));
    let t0 = performance.now();
    if (!(await cache.flush())) throw new Error("flush wrote nothing");
    flushes.push(performance.now() - t0);
    const all = { chats, messages: perChat };
    t0 = performance.now();
    if (!(await store.write([["7:c|all", all]]))) throw new Error("put failed");
    puts.push(performance.now() - t0);
  }
  return { flush: median(flushes.slice(1)), put: median(puts.slice(1)) };
};
w.benchReady = true;
`,
);

let bench;
try {
  bench = await startBenchPage(work);
  const page = await bench.open();
  const list = await page.evaluate((n) => window.runList(n), UPDATES);
  const cache = await page.evaluate((r) => window.runCache(r), ROUNDS);
  const ms = (v) => v.toFixed(2).padStart(8) + " ms";
  console.log(`${UPDATES} updates over 200 chats in batches of 100 (rows drawn: ${list.rowsShown}, unread: ${list.unread})`);
  console.log(`batch through engine, reducer and list   median ${ms(list.median)}, p95 ${ms(list.p95)}`);
  console.log(`fresh render of the final 200 rows       median ${ms(list.fresh)}`);
  console.log(`cache flush 200 chats + 30 × 50 messages median ${ms(cache.flush)}`);
  console.log(`one put of the same JSON                 median ${ms(cache.put)}`);
  console.log(`ratio batch p95 / fresh render: ${(list.p95 / list.fresh).toFixed(2)} (goal: at most 2)`);
  console.log(`ratio flush / put: ${(cache.flush / cache.put).toFixed(2)} (goal: at most 2)`);
} finally {
  await bench?.close();
  rmSync(work, { recursive: true, force: true });
}
