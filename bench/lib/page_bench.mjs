// A benchmark page in Chromium: the client's Vite builds a folder holding index.html and its
// script, a loopback server serves the result, and headless Chromium opens it.
import { createRequire } from "node:module";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

export const root = resolve(import.meta.dirname, "..", "..");
export const clientDir = join(root, "client");
const fromClient = createRequire(join(clientDir, "package.json"));
const fromE2e = createRequire(join(root, "e2e", "package.json"));

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

/** Builds `work` and serves it; `open()` gives a page that has set window.benchReady. */
export async function startBenchPage(work) {
  const { build } = await import(pathToFileURL(fromClient.resolve("vite")).href);
  const { chromium } = fromE2e("playwright-core");
  await build({
    root: work,
    configFile: false,
    logLevel: "error",
    build: { outDir: join(work, "dist"), emptyOutDir: true, target: "chrome102", minify: true },
  });
  const dist = join(work, "dist");
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    const file = join(dist, path === "/" ? "index.html" : path);
    if (!file.startsWith(dist) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const url = `http://127.0.0.1:${server.address().port}/`;
  let browser;
  try {
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
      args: [
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
  } catch (error) {
    server.close();
    throw error;
  }
  const context = await browser.newContext();
  return {
    async open() {
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForFunction(() => window.benchReady === true);
      return page;
    },
    async close() {
      await browser.close();
      server.close();
    },
  };
}
