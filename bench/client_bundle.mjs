// The client's bundle budget. Serves the built site (client/dist) from orvex-api with demo data,
// opens a signed-in /cabinet/tickets/ and the sign-in page /login/ in Chromium, and records every
// script each page asks for. What counts is every script requested before the page has drawn
// (the first ticket row of the list; the sign-in button): the page's HTML, its imports, the
// chunks fetched on demand and every modulepreload, even one still arriving when the list shows.
// Scripts requested later (a part fetched on first use) are listed apart. Printed per page: the
// gzip size of those scripts against the gzip size of all scripts of the build (every .js file
// under client/dist). Goals: /cabinet/tickets/ ≤ 300 KB and ≤ 40 % of the whole; /login/ ≤ 150 KB.
// Only printed; nothing fails on them.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { gzipSync } from "node:zlib";
import {
  apiSignIn,
  launchBrowser,
  savedSession,
  siteDir,
  startServer,
} from "../e2e/lib/harness.js";

const dist = siteDir();
const gz = (file) =>
  gzipSync(readFileSync(join(dist, file)), { level: 9 }).length;
const kb = (bytes) => (bytes / 1024).toFixed(1) + " KB";

function scriptsUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return scriptsUnder(path);
    return entry.name.endsWith(".js") ? [relative(dist, path)] : [];
  });
}

const allScripts = new Set(scriptsUnder(dist));
const total = [...allScripts].reduce((sum, f) => sum + gz(f), 0);
const html = readFileSync(join(dist, "index.html"), "utf8");
if (/<script(?![^>]*\bsrc=)[^>]*>\s*\S/.test(html))
  throw new Error(
    "index.html holds an inline script the budget does not count",
  );
const firstChunks = new Set(
  [...html.matchAll(/(?:src|href)="\/([^"]+\.js)"/g)].map((m) => m[1]),
);

const server = await startServer();
const browser = await launchBrowser();

/**
 * A fresh page (empty cache); `session` saved on the device before the page's scripts run. The
 * page notes the moment `drawn` (a selector, and a text the element holds) first appears.
 */
async function freshPage(session, drawn) {
  const context = await browser.newContext({
    baseURL: server.baseUrl,
    locale: "ru-RU",
  });
  if (session) {
    await context.addInitScript((saved) => {
      localStorage.setItem(
        "orvex-auth-v2",
        JSON.stringify({ sessions: [saved], activeId: saved.id }),
      );
    }, session);
  }
  await context.addInitScript(({ selector, text }) => {
    performance.setResourceTimingBufferSize(10_000);
    const seen = () =>
      [...document.querySelectorAll(selector)].some((e) =>
        e.textContent.includes(text),
      );
    const watch = new MutationObserver(() => {
      if (!seen()) return;
      globalThis.benchDrawnAt = performance.now();
      watch.disconnect();
    });
    watch.observe(document, {
      childList: true,
      subtree: true,
      characterData: true,
    });
  }, drawn);
  return context.newPage();
}

/**
 * Opens the page and waits until it has drawn; a script counts when its fetch started before that
 * (the page's own resource timing). Scripts of the site's origin only (the page loads no other);
 * each must be a file of the build and appear in the page's timing, so none can hide.
 */
async function measure(label, page, address, goal) {
  const origin = new URL(server.baseUrl).origin;
  const problems = [];
  const seen = new Set();
  const fileOf = (href) =>
    decodeURIComponent(new URL(href).pathname).replace(/^\//, "");
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (request.resourceType() !== "script" && !url.pathname.endsWith(".js"))
      return;
    if (url.origin !== origin)
      problems.push(`script from elsewhere: ${url.href}`);
    else if (!allScripts.has(fileOf(url.href)))
      problems.push(`script not in the build: ${url.href}`);
    else seen.add(fileOf(url.href));
  });
  await page.goto(address);
  await page.waitForFunction(
    () => globalThis.benchDrawnAt !== undefined,
    null,
    { timeout: 60_000 },
  );
  await page.waitForLoadState("networkidle");
  const { drawnAt, entries } = await page.evaluate(() => ({
    drawnAt: globalThis.benchDrawnAt,
    entries: performance
      .getEntriesByType("resource")
      .map((e) => ({ name: e.name, startTime: e.startTime }))
      .filter((e) => new URL(e.name).pathname.endsWith(".js")),
  }));
  await page.context().close();
  const timed = new Map();
  for (const e of entries) {
    const file = fileOf(e.name);
    timed.set(file, Math.min(timed.get(file) ?? Infinity, e.startTime));
  }
  for (const file of seen)
    if (!timed.has(file)) problems.push(`script without timing: ${file}`);
  if (problems.length) throw new Error(problems.join("\n"));

  const before = [...timed]
    .filter(([, at]) => at <= drawnAt)
    .map(([f]) => f)
    .sort();
  const later = [...timed]
    .filter(([, at]) => at > drawnAt)
    .map(([f]) => f)
    .sort();
  const sum = (files) => files.reduce((s, f) => s + gz(f), 0);
  const first = sum(before.filter((f) => firstChunks.has(f)));
  const loaded = sum(before);
  console.log(
    `${label}: ${kb(loaded)} gzip in ${before.length} scripts before it has drawn (named by the HTML ${kb(first)}, ` +
      `imported and preloaded ${kb(loaded - first)}), ${((100 * loaded) / total).toFixed(1)} % of all scripts; goal ${goal}`,
  );
  for (const f of before) console.log(`    ${kb(gz(f)).padStart(9)}  ${f}`);
  if (later.length) {
    console.log(
      `  requested after it has drawn: ${kb(sum(later))} in ${later.length} scripts`,
    );
    for (const f of later) console.log(`    ${kb(gz(f)).padStart(9)}  ${f}`);
  }
}

try {
  console.log(
    `all scripts of the build: ${kb(total)} gzip in ${allScripts.size} files`,
  );
  const session = savedSession(await apiSignIn(server, "dispatcher"));
  const list = { selector: ".ticket-lists__list .ticket-row", text: "" };
  await measure(
    "signed-in /cabinet/tickets/",
    await freshPage(session, list),
    "/cabinet/tickets/",
    "≤ 300 KB and ≤ 40 %",
  );
  const signIn = { selector: "button", text: "Войти по паролю" };
  await measure(
    "/login/",
    await freshPage(null, signIn),
    "/login/",
    "≤ 150 KB",
  );
} finally {
  await browser.close();
  await server.stop();
}
