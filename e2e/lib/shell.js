// The real desktop shell for a flow: started offscreen with its own profile and DevTools port,
// its pages pointed at the file's own server through ORVEX_API_BASE, and driven through the
// DevTools protocol (its engine is not one Playwright drives).
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { freePort } from "./harness.js";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const shellBin = () => process.env.ORVEX_SHELL_BIN || join(root, "build", "shell", "orvex");
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Why the shell flows cannot run here, or null. */
export function shellSkipReason() {
  if (!existsSync(shellBin())) return `no shell at ${shellBin()}`;
  if (typeof WebSocket === "undefined") return "this Node has no WebSocket (run with --experimental-websocket)";
  return null;
}

/** A minimal DevTools client on the first page target of the shell whose address matches. */
export async function attach(debugPort, match) {
  const deadline = Date.now() + 20_000;
  let target;
  while (!target && Date.now() < deadline) {
    try {
      const list = await (await fetch(`http://127.0.0.1:${debugPort}/json/list`)).json();
      target = list.find((t) => match(t.url));
    } catch {
      // the shell is still starting
    }
    if (!target) await sleep(200);
  }
  assert.ok(target, "the shell's main page");
  const ws = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((ok, fail) => {
    ws.onopen = ok;
    ws.onerror = fail;
  });
  let next = 0;
  const waiting = new Map();
  const events = new Map();
  ws.onmessage = (message) => {
    const data = JSON.parse(message.data);
    if (data.method) events.get(data.method)?.(data.params);
    waiting.get(data.id)?.(data);
    waiting.delete(data.id);
  };
  const send = (method, params = {}) =>
    new Promise((answer) => {
      const id = ++next;
      waiting.set(id, answer);
      ws.send(JSON.stringify({ id, method, params }));
    });
  const evaluate = (expression) =>
    send("Runtime.evaluate", { expression, returnByValue: true }).then((d) => d.result?.result?.value);
  const until = async (expression, what, ms = 20_000) => {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const value = await evaluate(expression).catch(() => undefined);
      if (value) return value;
      await sleep(200);
    }
    throw new Error(`timed out waiting for ${what}`);
  };
  const on = (method, listener) => events.set(method, listener);
  /**
   * A real mouse click in the middle of the element an expression gives, once it is scrolled
   * into view and has stopped moving (a drop-down still sliding open takes no click).
   */
  const click = async (expression, what) => {
    const where = () => until(
      `(() => {
        const el = ${expression};
        if (!el) return null;
        el.scrollIntoView({ block: "center", inline: "center" });
        const r = el.getBoundingClientRect();
        return r.width > 0 && r.height > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;
      })()`,
      what,
    );
    let box = await where();
    for (let settled = false; !settled; ) {
      await sleep(100);
      const again = await where();
      settled = again.x === box.x && again.y === box.y;
      box = again;
    }
    for (const type of ["mouseMoved", "mousePressed", "mouseReleased"]) {
      await send("Input.dispatchMouseEvent", { type, x: box.x, y: box.y, button: "left", clickCount: 1 });
    }
  };
  /** Focuses the element an expression gives and types text into it as a keyboard would. */
  const type = async (expression, text, what) => {
    await until(`(() => { const el = ${expression}; if (!el) return false; el.focus(); return document.activeElement === el; })()`, what);
    await send("Input.insertText", { text });
  };
  return { evaluate, until, send, on, click, type, close: () => ws.close() };
}

/**
 * Starts the shell offscreen on its own profile and DevTools port with its pages pointed at
 * `apiBase`; `extraEnv` adds to its environment (HOME, for one, decides where downloads go).
 * Returns { child, debugPort, stop() }.
 */
export async function startShell(apiBase, extraEnv = {}) {
  const debugPort = await freePort();
  const profileDir = mkdtempSync(join(tmpdir(), "orvex-shell-e2e-"));
  const env = {
    ...process.env,
    QT_QPA_PLATFORM: "offscreen",
    ORVEX_SHELL_PROFILE_DIR: profileDir,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    ORVEX_API_BASE: apiBase,
    ...extraEnv,
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = "1";
  const child = spawn(shellBin(), [], { env, stdio: ["ignore", "ignore", "ignore"] });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(profileDir, { recursive: true, force: true });
  };
  return { child, debugPort, stop };
}

/**
 * Pins the page's clock to `iso` and its time zone for every document it loads from now on
 * (the shell's engine has no clock of Playwright's): `Date` runs from that instant.
 */
export async function pinShellClock(page, iso, timeZone = "Europe/Moscow") {
  await page.send("Emulation.setTimezoneOverride", { timezoneId: timeZone });
  const at = new Date(iso).getTime();
  await page.send("Page.enable");
  await page.send("Page.addScriptToEvaluateOnNewDocument", {
    source: `(() => {
      const Real = Date;
      const offset = ${at} - Real.now();
      function Pinned(...args) {
        if (!new.target) return new Real(Real.now() + offset).toString();
        return args.length === 0 ? new Real(Real.now() + offset) : new Real(...args);
      }
      Pinned.prototype = Real.prototype;
      Pinned.now = () => Real.now() + offset;
      Pinned.parse = Real.parse;
      Pinned.UTC = Real.UTC;
      window.Date = Pinned;
    })();`,
  });
}
