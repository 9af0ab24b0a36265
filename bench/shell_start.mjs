// The desktop shell's cold start and memory, against a bare Qt WebEngine window (bench/shell/
// bare_window.cpp) that shows the same page from the same packed site table:
//  1. from process start to the first paint of the sign-in page (the first contentful paint of
//     the document that shows it), each run with a new profile folder; medians of both, ratio;
//  2. resident memory once signed in to the cabinet (as "admin", against a demo server on the
//     shell's API port 127.0.0.1:8787): the program's own RSS and the PSS of it with its engine
//     processes. Skipped, saying why, when the port is taken.
// Both programs run on Qt's offscreen platform and are read through the engine's DevTools port.
import { spawn } from "node:child_process";
import {
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(import.meta.dirname, "..");
const build = process.env.BUILD ?? "build";
const shellBin =
  process.env.ORVEX_SHELL_BIN ?? join(root, build, "shell", "orvex");
const bareBin =
  process.env.ORVEX_BENCH_BARE_WINDOW_BIN ??
  join(root, build, "bench", "orvex-bench-bare-window");
const apiBin =
  process.env.ORVEX_API_BIN ?? join(root, build, "server", "orvex-api");
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const API_PORT = 8787;
const password = process.env.ORVEX_DEMO_PASSWORD ?? "orvex-demo";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => performance.timeOrigin + performance.now();

function freePort() {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

const portFree = (port) =>
  new Promise((done) => {
    const probe = createServer();
    probe.once("error", () => done(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => done(true)));
  });

/** Starts a program on a new profile; `page` is a DevTools client of its orvex://app page. */
async function launch(bin, profileVar) {
  const debugPort = await freePort();
  const profile = mkdtempSync(join(tmpdir(), "orvex-bench-start-"));
  const env = {
    ...process.env,
    QT_QPA_PLATFORM: "offscreen",
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    [profileVar]: profile,
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = "1";
  const started = now();
  const child = spawn(bin, [], { env, stdio: ["ignore", "ignore", "ignore"] });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(profile, { recursive: true, force: true });
  };
  try {
    const page = await attach(debugPort, child);
    return { child, started, page, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

async function attach(debugPort, child) {
  const deadline = Date.now() + 30_000;
  let target;
  while (!target) {
    if (Date.now() > deadline || child.exitCode !== null)
      throw new Error("the program's page did not appear");
    try {
      const list = await (
        await fetch(`http://127.0.0.1:${debugPort}/json/list`)
      ).json();
      target = list.find(
        (t) => t.type === "page" && t.url.startsWith("orvex://app"),
      );
    } catch {
      // still starting
    }
    if (!target) await sleep(10);
  }
  const ws = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((ok, fail) => {
    ws.onopen = ok;
    ws.onerror = fail;
  });
  let next = 0;
  const waiting = new Map();
  ws.onmessage = (message) => {
    const data = JSON.parse(message.data);
    waiting.get(data.id)?.(data);
    waiting.delete(data.id);
  };
  const evaluate = (expression) =>
    new Promise((answer) => {
      const id = ++next;
      waiting.set(id, (d) => answer(d.result?.result?.value));
      ws.send(
        JSON.stringify({
          id,
          method: "Runtime.evaluate",
          params: { expression, returnByValue: true, awaitPromise: true },
        }),
      );
    });
  const until = async (expression, what, ms = 30_000) => {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const value = await evaluate(expression).catch(() => undefined);
      if (value) return value;
      await sleep(20);
    }
    throw new Error(`timed out waiting for ${what}`);
  };
  return { evaluate, until, close: () => ws.close() };
}

const SIGN_IN_SHOWN = `[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Войти по паролю")`;

// The first contentful paint of the sign-in page's document, as a time since the epoch.
const SIGN_IN_PAINT = `new Promise((done) => {
  const give = (e) => done(performance.timeOrigin + e.startTime);
  const e = performance.getEntriesByName("first-contentful-paint")[0];
  if (e) return give(e);
  new PerformanceObserver((list) => {
    const f = list.getEntriesByName("first-contentful-paint")[0];
    if (f) give(f);
  }).observe({ type: "paint", buffered: true });
})`;

async function coldStart(bin, profileVar) {
  const run = await launch(bin, profileVar);
  try {
    await run.page.until(SIGN_IN_SHOWN, "the sign-in page");
    const painted = await run.page.evaluate(SIGN_IN_PAINT);
    return painted - run.started;
  } finally {
    run.page.close();
    await run.stop();
  }
}

function descendants(pid) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      parents.set(Number(name), ppid);
    } catch {
      // gone meanwhile
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++)
    for (const [child, parent] of parents)
      if (parent === tree[i]) tree.push(child);
  return tree;
}

function kib(file, field) {
  try {
    const m = readFileSync(file, "utf8").match(
      new RegExp(`^${field}:\\s+(\\d+) kB`, "m"),
    );
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

async function signedInMemory(bin, profileVar) {
  const run = await launch(bin, profileVar);
  try {
    const page = run.page;
    await page.until(SIGN_IN_SHOWN, "the sign-in page");
    await page.evaluate(
      `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Войти по паролю").click()`,
    );
    await page.until(
      `[...document.querySelectorAll("label")].some((l) => l.textContent.includes("Пароль"))`,
      "the password form",
    );
    const signedIn = await page.evaluate(`(async () => {
      const field = (text) => {
        const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim().startsWith(text));
        return label && (label.control || label.querySelector("input"));
      };
      const set = (input, value) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      };
      set(field("Почта или логин"), "admin");
      set(field("Пароль"), ${JSON.stringify(password)});
      [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Войти").click();
      return true;
    })()`);
    if (!signedIn) throw new Error("could not fill the sign-in form");
    await page.until(
      `location.pathname.startsWith("/cabinet") && !!JSON.parse(localStorage.getItem("orvex-auth-v2") || "null")?.sessions?.length`,
      "the cabinet",
    );
    // Let the cabinet's start (capabilities, realtime, first screen) settle.
    await sleep(4_000);
    const tree = descendants(run.child.pid);
    return {
      rss: kib(`/proc/${run.child.pid}/status`, "VmRSS"),
      pss: tree.reduce(
        (sum, pid) => sum + kib(`/proc/${pid}/smaps_rollup`, "Pss"),
        0,
      ),
      processes: tree.length,
    };
  } finally {
    run.page.close();
    await run.stop();
  }
}

async function startApi() {
  const data = mkdtempSync(join(tmpdir(), "orvex-bench-start-api-"));
  const child = spawn(
    apiBin,
    ["--data", data, "--port", String(API_PORT), "--demo", "--test-control"],
    {
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
  let output = "";
  child.stdout.on("data", (c) => (output += c));
  child.stderr.on("data", (c) => (output += c));
  const stop = async () => {
    if (child.exitCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await exited;
    }
    rmSync(data, { recursive: true, force: true });
  };
  for (let i = 0; i < 300 && !output.includes("listening on"); i++) {
    if (child.exitCode !== null) break;
    await sleep(50);
  }
  if (!output.includes("listening on")) {
    await stop();
    throw new Error(`the demo server did not start:\n${output}`);
  }
  return { stop };
}

for (const [what, bin] of [
  ["shell", shellBin],
  ["bare window", bareBin],
]) {
  if (!existsSync(bin)) throw new Error(`no ${what} at ${bin}`);
}
if (typeof WebSocket === "undefined")
  throw new Error(
    "this Node has no WebSocket (run with --experimental-websocket)",
  );

const shellMs = [];
const bareMs = [];
await coldStart(bareBin, "BARE_PROFILE_DIR"); // the first run of the engine reads its files from disk
for (let r = 0; r < ROUNDS; r++) {
  shellMs.push(await coldStart(shellBin, "ORVEX_SHELL_PROFILE_DIR"));
  bareMs.push(await coldStart(bareBin, "BARE_PROFILE_DIR"));
}
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const ms = (v) => `${v.toFixed(0).padStart(6)} ms`;
console.log(
  `process start to the sign-in page's first paint, medians of ${ROUNDS} cold starts (new profile each)`,
);
console.log(
  `shell (orvex)                 ${ms(median(shellMs))}   runs: ${shellMs.map((v) => v.toFixed(0)).join(", ")}`,
);
console.log(
  `bare window (baseline)        ${ms(median(bareMs))}   runs: ${bareMs.map((v) => v.toFixed(0)).join(", ")}`,
);

if (!(await portFree(API_PORT))) {
  console.log(
    `memory after sign-in: skipped, port ${API_PORT} (the shell's API address) is in use`,
  );
} else {
  const api = await startApi();
  try {
    const mib = (k) => `${(k / 1024).toFixed(0).padStart(5)} MiB`;
    const shell = await signedInMemory(shellBin, "ORVEX_SHELL_PROFILE_DIR");
    const bare = await signedInMemory(bareBin, "BARE_PROFILE_DIR");
    console.log(
      `resident memory signed in to the cabinet: program's RSS, PSS with its engine processes`,
    );
    console.log(
      `shell (orvex)                 RSS ${mib(shell.rss)}   PSS ${mib(shell.pss)} (${shell.processes} processes)`,
    );
    console.log(
      `bare window (baseline)        RSS ${mib(bare.rss)}   PSS ${mib(bare.pss)} (${bare.processes} processes)`,
    );
    console.log(
      `memory shell / bare (PSS)     ${(shell.pss / bare.pss).toFixed(2)}x`,
    );
  } finally {
    await api.stop();
  }
}
console.log(
  `cold start shell / bare       ${(median(shellMs) / median(bareMs)).toFixed(2)}x (goal <= 1.3)`,
);
