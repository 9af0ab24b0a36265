// The end-to-end harness: the local API server on a free loopback port with a fresh data folder,
// serving the built client, and Chromium driven by playwright-core.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");

export const apiBin = () => process.env.ORVEX_API_BIN || join(root, "build", "server", "orvex-api");
export const siteDir = () => process.env.ORVEX_SITE_DIR || join(root, "client", "dist");

/** A port that was free a moment ago: bind port 0 and let the system choose. */
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.unref();
    probe.on("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolvePort(port));
    });
  });
}

class PortTaken extends Error {}

async function waitForServer(baseUrl, child, output) {
  const deadline = Date.now() + 20_000;
  // Test files run in parallel: until this server has said that it listens on the port, an
  // answer there may come from another file's server.
  const listening = `listening on ${baseUrl}/`;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) {
      await new Promise((r) => setTimeout(r, 100)); // what it printed last may still be on its way
      const printed = output.join("");
      if (/address already in use|bind/i.test(printed)) throw new PortTaken(printed);
      throw new Error(`orvex-api exited with ${child.exitCode}:\n${printed}`);
    }
    if (!output.join("").includes(listening)) {
      await new Promise((r) => setTimeout(r, 50));
      continue;
    }
    try {
      const response = await fetch(`${baseUrl}/api/v1/auth/methods`);
      if (response.status < 500) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`orvex-api did not answer on ${baseUrl}:\n${output.join("")}`);
}

/**
 * Starts orvex-api with --test-control on a free port and a temporary data folder.
 * Returns { baseUrl, apiUrl, port, dataDir, output, stop(), control } where control talks to
 * the test-control endpoints (mail outbox, clock).
 */
export async function startServer(options = {}) {
  // A free port can be taken by another test file between the probe and the bind: try another.
  for (let attempt = 1; ; attempt++) {
    try {
      return await startServerOnce(options);
    } catch (error) {
      if (!(error instanceof PortTaken) || options.port !== undefined || attempt >= 5) throw error;
    }
  }
}

async function startServerOnce({ demo = true, site = true, args = [], port: fixedPort, database, dataDir: sharedDir } = {}) {
  const bin = apiBin();
  if (!existsSync(bin)) throw new Error(`orvex-api not found at ${bin} (set ORVEX_API_BIN)`);
  const port = fixedPort ?? (await freePort());
  // Processes of one database share one data folder (its files); its owner removes it.
  const dataDir = sharedDir ?? mkdtempSync(join(tmpdir(), "orvex-e2e-"));
  const argv = ["--data", dataDir, "--port", String(port), "--test-control"];
  if (database) argv.push("--database", database);
  if (demo) argv.push("--demo");
  if (site) argv.push("--site", siteDir());
  argv.push(...args);
  const child = spawn(bin, argv, { stdio: ["ignore", "pipe", "pipe"] });
  const output = [];
  child.stdout.on("data", (chunk) => output.push(chunk.toString()));
  child.stderr.on("data", (chunk) => output.push(chunk.toString()));
  const baseUrl = `http://127.0.0.1:${port}`;
  const apiUrl = `${baseUrl}/api/v1`;
  const stop = async () => {
    if (child.exitCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 3_000);
      await exited;
      clearTimeout(timer);
    }
    if (!sharedDir) rmSync(dataDir, { recursive: true, force: true });
  };
  try {
    await waitForServer(baseUrl, child, output);
  } catch (error) {
    await stop();
    throw error;
  }
  return { baseUrl, apiUrl, port, dataDir, output, stop, control: testControl(baseUrl) };
}

/**
 * A throwaway PostgreSQL cluster (tools/pg-test-cluster: its own folder and socket, no port).
 * Returns { url, stop() }; url names its "postgres" database.
 */
export function startPostgres() {
  const dir = mkdtempSync(join(tmpdir(), "orvex-e2e-pg-"));
  const tool = join(root, "tools", "pg-test-cluster");
  const url = execFileSync(tool, ["start", dir], { encoding: "utf8" }).trim();
  return { url, stop: () => execFileSync(tool, ["stop", dir]) };
}

/** Helpers over the server's --test-control endpoints (under "/__test", loopback only). */
export function testControl(baseUrl) {
  const call = async (method, path, body) => {
    const response = await fetch(`${baseUrl}/__test${path}`, {
      method,
      headers: body === undefined ? undefined : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`test-control ${method} ${path}: ${response.status} ${text}`);
    return text ? JSON.parse(text) : null;
  };
  return {
    call,
    /** Every mail in the outbox, oldest first; optionally only those to one address. */
    async mails(to) {
      const answer = await call("GET", "/mail");
      const mails = answer?.mail ?? [];
      return to ? mails.filter((m) => String(m.to).toLowerCase() === to.toLowerCase()) : mails;
    },
    /** The newest mail to an address, waiting briefly for it to arrive. */
    async lastMail(to, { timeout = 5_000 } = {}) {
      const deadline = Date.now() + timeout;
      for (;;) {
        const mails = await this.mails(to);
        if (mails.length) return mails[mails.length - 1];
        if (Date.now() > deadline) throw new Error(`no mail to ${to}`);
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    /** Moves the server's clock forward by some milliseconds. */
    advanceClock: (ms) => call("POST", "/clock", { advance_ms: ms }),
    setClock: (epochMs) => call("POST", "/clock", { now: epochMs }),
    resetClock: () => call("POST", "/clock", { reset: true }),
    clearMail: () => call("DELETE", "/mail"),
  };
}

/** Six digits of the first code-like number in a mail. */
export function codeOf(mail) {
  const match = /\b(\d{6})\b/.exec(`${mail.subject ?? ""}\n${mail.text ?? mail.body ?? ""}`);
  if (!match) throw new Error(`no code in mail: ${JSON.stringify(mail)}`);
  return match[1];
}

/** The first link of a mail whose path begins with prefix (e.g. "/reset-password/"). */
export function linkOf(mail, prefix) {
  const text = `${mail.text ?? mail.body ?? ""}\n${mail.html ?? ""}`;
  for (const match of text.matchAll(/https?:\/\/[^\s"'<>]+/g)) {
    const url = new URL(match[0]);
    if (url.pathname.startsWith(prefix)) return url;
  }
  throw new Error(`no ${prefix} link in mail: ${JSON.stringify(mail)}`);
}

function findChromium() {
  if (process.env.ORVEX_CHROMIUM) return process.env.ORVEX_CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      const found = execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
      if (found) return found;
    } catch {
      // not on PATH
    }
  }
  throw new Error("Chromium not found: install Debian's chromium or set ORVEX_CHROMIUM");
}

/** Headless Debian Chromium; the sandbox is switched off only when running as root. */
export async function launchBrowser({ headless = true } = {}) {
  const args = [
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ];
  if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: findChromium(), headless, args });
}

/**
 * One server and one browser for a test file: call in before(), and stop() in after().
 * newPage() opens a fresh context (its own storage) so each flow starts signed out.
 */
export async function startSession(options) {
  const server = await startServer(options);
  let browser;
  try {
    browser = await launchBrowser();
  } catch (error) {
    await server.stop();
    throw error;
  }
  const contexts = [];
  return {
    server,
    browser,
    async newPage() {
      const context = await browser.newContext({ baseURL: server.baseUrl, locale: "ru-RU" });
      contexts.push(context);
      return context.newPage();
    },
    async stop() {
      for (const context of contexts) await context.close().catch(() => {});
      await browser.close().catch(() => {});
      await server.stop();
    },
  };
}

/** The demo accounts' password: the server's default unless ORVEX_DEMO_PASSWORD sets another. */
export const DEMO_PASSWORD = process.env.ORVEX_DEMO_PASSWORD || "orvex-demo";

/**
 * The demo accounts by role. `secure` has a second factor (its authenticator secret comes from
 * control.call("GET", "/signin/totp?login=secure")) and is in both demo companies, like `multi`.
 */
export const DEMO = Object.fromEntries(
  ["admin", "dispatcher", "engineer", "manager", "chief", "senior", "accountant", "uk", "viewer", "multi", "secure"].map(
    (login) => [login, { login, password: DEMO_PASSWORD }],
  ),
);

/** The "login / password" lines that `orvex-api --demo` prints under "Demo accounts". */
export function demoAccounts(output) {
  const accounts = [];
  for (const line of output.join("").split("\n")) {
    const match = /^\s+(\S+) \/ (\S+)\s*$/.exec(line);
    if (match) accounts.push({ login: match[1], password: match[2] });
  }
  return accounts;
}

/** RFC 6238 code (SHA-1, 30 s, 6 digits) of a Base32 secret, for accounts with a second factor. */
export async function totpCode(secretBase32, atMs = Date.now()) {
  const { createHmac } = await import("node:crypto");
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = "";
  for (const ch of secretBase32.replace(/=+$/, "").toUpperCase()) {
    const value = alphabet.indexOf(ch);
    if (value < 0) continue;
    bits += value.toString(2).padStart(5, "0");
  }
  const bytes = [];
  for (let i = 0; i + 8 <= bits.length; i += 8) bytes.push(parseInt(bits.slice(i, i + 8), 2));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(atMs / 1000 / 30)));
  const mac = createHmac("sha1", Buffer.from(bytes)).update(counter).digest();
  const offset = mac[mac.length - 1] & 0x0f;
  const number = (mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000;
  return number.toString().padStart(6, "0");
}

/**
 * Password sign-in through the sign-in screen; resolves on the page it lands on
 * (by default the cabinet).
 */
export async function signIn(page, { login, password }, { next = "/cabinet/", expect = /\/cabinet\// } = {}) {
  await page.goto(`/login/?next=${encodeURIComponent(next)}`);
  await page.getByRole("button", { name: "Войти по паролю" }).click();
  await page.getByLabel("Почта или логин").fill(login);
  await page.getByLabel("Пароль").fill(password);
  await page.getByRole("button", { name: "Войти", exact: true }).click();
  await page.waitForURL(expect);
}

/** The device's saved accounts ("orvex-auth-v2") of a page. */
export async function savedAccounts(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem("orvex-auth-v2") || "null"));
}

/** Signs `login` in through the API (no screen) and answers the server's sign-in answer. */
export async function apiSignIn(server, login, extra = {}) {
  const password = demoAccounts(server.output).find((a) => a.login === login)?.password ?? DEMO_PASSWORD;
  const response = await fetch(`${server.apiUrl}/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ login, password, ...extra }),
  });
  if (response.status !== 200) throw new Error(`sign-in of ${login}: ${response.status} ${await response.text()}`);
  return response.json();
}

/** The device's saved session ("orvex-auth-v2" entry) for a sign-in answer of the API. */
export function savedSession(answer) {
  const company = answer.company ?? null;
  return {
    id: `${answer.user.id}:${company ?? ""}`,
    accessToken: answer.access_token,
    refreshToken: answer.refresh_token,
    user: answer.user,
    company,
    scope: answer.scope ?? null,
  };
}

/**
 * A page of `login` with the session saved where the sign-in screens put it, so flows that are
 * not about signing in start signed in. The page is left on "/login/"; open the address you need.
 * `company` picks a company for accounts in several; `storage` adds other local values;
 * `e2eHooks` exposes the page's test hooks (window.orvexTickets) before its scripts run.
 */
export async function signedInPage(s, login, { context, company, storage = {}, e2eHooks = false } = {}) {
  const answer = await apiSignIn(s.server, login, company ? { company } : {});
  const companyId = answer.company ?? null;
  const session = savedSession(answer);
  const page = context ? await context.newPage() : await s.newPage();
  if (e2eHooks) {
    await page.addInitScript(() => {
      globalThis.__ORVEX_E2E__ = true;
    });
  }
  await page.goto("/login/");
  await page.evaluate(
    ({ saved, extra }) => {
      localStorage.setItem("orvex-auth-v2", JSON.stringify(saved));
      for (const [key, value] of Object.entries(extra)) localStorage.setItem(key, value);
    },
    { saved: { sessions: [session], activeId: session.id }, extra: storage },
  );
  return { page, token: answer.access_token, company: companyId, userId: answer.user.id };
}
