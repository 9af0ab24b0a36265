// The client's bundle budget. Serves the built site (client/dist) from orvex-api with demo data,
// opens a signed-in /cabinet/tickets/ and the sign-in page /login/ in Chromium, and records every
// script each page fetches until it has drawn. Prints, per page, the gzip size of those scripts
// (split into the first chunks, named by the page's HTML, and the ones fetched on demand) against
// the gzip size of all scripts of the build. Goals: /cabinet/tickets/ ≤ 300 KB and ≤ 40 % of the
// whole; /login/ ≤ 150 KB. Only printed; nothing fails on them.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { apiSignIn, launchBrowser, savedSession, siteDir, startServer } from "../e2e/lib/harness.js";

const dist = siteDir();
const assets = join(dist, "assets");
const gz = (file) => gzipSync(readFileSync(join(dist, file)), { level: 9 }).length;
const kb = (bytes) => (bytes / 1024).toFixed(1) + " KB";

const allScripts = readdirSync(assets).filter((f) => f.endsWith(".js"));
const total = allScripts.reduce((sum, f) => sum + gz(join("assets", f)), 0);
const html = readFileSync(join(dist, "index.html"), "utf8");
const firstChunks = new Set([...html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.js)"/g)].map((m) => m[1]));

const server = await startServer();
const browser = await launchBrowser();

/** A fresh page (empty cache); `session` saved on the device before the page's scripts run. */
async function freshPage(session) {
  const context = await browser.newContext({ baseURL: server.baseUrl, locale: "ru-RU" });
  if (session) {
    await context.addInitScript((saved) => {
      localStorage.setItem("orvex-auth-v2", JSON.stringify({ sessions: [saved], activeId: saved.id }));
    }, session);
  }
  return context.newPage();
}

async function measure(label, page, open, goal) {
  const scripts = new Set();
  page.on("requestfinished", (request) => {
    const path = new URL(request.url()).pathname.replace(/^\//, "");
    if (path.endsWith(".js") && path.startsWith("assets/")) scripts.add(path);
  });
  await open();
  await page.waitForLoadState("networkidle");
  const files = [...scripts].sort();
  const first = files.filter((f) => firstChunks.has(f)).reduce((s, f) => s + gz(f), 0);
  const sum = files.reduce((s, f) => s + gz(f), 0);
  const share = (100 * sum) / total;
  console.log(
    `${label}: ${kb(sum)} gzip in ${files.length} scripts (first chunks ${kb(first)}, on demand ${kb(sum - first)}), ` +
      `${share.toFixed(1)} % of all scripts; goal ${goal}`,
  );
  for (const f of files) console.log(`    ${kb(gz(f)).padStart(9)}  ${f}`);
  await page.context().close();
}

try {
  console.log(`all scripts of the build: ${kb(total)} gzip in ${allScripts.length} files`);
  const session = savedSession(await apiSignIn(server, "dispatcher"));
  const tickets = await freshPage(session);
  await measure(
    "signed-in /cabinet/tickets/",
    tickets,
    async () => {
      await tickets.goto("/cabinet/tickets/");
      await tickets.locator(".ticket-lists__list .ticket-row").first().waitFor();
    },
    "≤ 300 KB and ≤ 40 %",
  );
  const login = await freshPage(null);
  await measure(
    "/login/",
    login,
    async () => {
      await login.goto("/login/");
      await login.getByRole("button", { name: "Войти по паролю" }).waitFor();
    },
    "≤ 150 KB",
  );
} finally {
  await browser.close();
  await server.stop();
}
