// "Копировать" of the lift card inside the real desktop shell under Xvfb: the shell's engine
// refuses the Clipboard API on its own scheme, so the copy goes through the copy command in the
// click; pasting into a field of the page then gives back the resident link.
//
// The shell's pages are pointed at this file's own server through ORVEX_API_BASE. The flow needs
// an X server (Xvfb); it is skipped, saying why, when there is none.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { apiSignIn, freePort, savedSession, startServer } from "../lib/harness.js";

const root = resolve(fileURLToPath(import.meta.url), "..", "..", "..");
const shellBin = process.env.ORVEX_SHELL_BIN || join(root, "build", "shell", "orvex");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A minimal DevTools client on the shell's page. */
async function attach(debugPort, match) {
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
  ws.onmessage = (message) => {
    const data = JSON.parse(message.data);
    waiting.get(data.id)?.(data);
    waiting.delete(data.id);
  };
  const send = (method, params = {}) =>
    new Promise((answer) => {
      const id = ++next;
      waiting.set(id, answer);
      ws.send(JSON.stringify({ id, method, params }));
    });
  const evaluate = (expression, userGesture = false) =>
    send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true, userGesture }).then(
      (d) => d.result?.result?.value,
    );
  const until = async (expression, what, ms = 20_000) => {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const value = await evaluate(expression).catch(() => undefined);
      if (value) return value;
      await sleep(200);
    }
    throw new Error(`timed out waiting for ${what}`);
  };
  return { evaluate, until, send, close: () => ws.close() };
}

let server;
let shell;
let xvfb;
let profileDir;
let skipReason = null;
let display;

before(async () => {
  if (!existsSync(shellBin)) skipReason = `no shell at ${shellBin}`;
  else if (typeof WebSocket === "undefined") skipReason = "this Node has no WebSocket";
  else if (spawnSync("sh", ["-c", "command -v Xvfb"]).status !== 0) skipReason = "no Xvfb";
  if (skipReason) return;
  server = await startServer();
  // Xvfb picks a free display itself and writes its number to the given descriptor.
  xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  display = await new Promise((done, fail) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done(`:${text.trim()}`);
    });
    xvfb.once("exit", () => fail(new Error("Xvfb did not start")));
  });
});

after(async () => {
  for (const child of [shell, xvfb]) {
    if (!child || child.exitCode !== null) continue;
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
    await exited;
    clearTimeout(timer);
  }
  if (profileDir) rmSync(profileDir, { recursive: true, force: true });
  await server?.stop();
});

test("Копировать of the resident link fills the clipboard inside the shell", async (t) => {
  if (skipReason) return t.skip(skipReason);
  const answer = await apiSignIn(server, "admin");
  const auth = { Authorization: `Bearer ${answer.access_token}`, "Content-Type": "application/json" };
  const house = (await (await fetch(`${server.apiUrl}/objects`, { headers: auth })).json())[0];
  const lift = (await (await fetch(`${server.apiUrl}/objects/${house.id}/lifts`, { headers: auth })).json())[0];
  const portal = await (
    await fetch(`${server.apiUrl}/lifts/${lift.id}/public-portal`, { method: "PUT", headers: auth, body: JSON.stringify({ enabled: true }) })
  ).json();

  const debugPort = await freePort();
  profileDir = mkdtempSync(join(tmpdir(), "orvex-shell-clipboard-"));
  const env = {
    ...process.env,
    DISPLAY: display,
    QT_QPA_PLATFORM: "xcb",
    ORVEX_API_BASE: server.baseUrl,
    ORVEX_SHELL_PROFILE_DIR: profileDir,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = "1";
  shell = spawn(shellBin, [], { env, stdio: ["ignore", "ignore", "ignore"] });

  const page = await attach(debugPort, (url) => url.startsWith("orvex://app"));
  try {
    const saved = JSON.stringify({ sessions: [savedSession(answer)], activeId: savedSession(answer).id });
    // The cabinet sends a signed-out page on to the sign-in page: save the session there, once it
    // has arrived (on a loaded machine the first page may still be on its way).
    await page.until(`location.pathname === "/login/" && document.readyState === "complete"`, "the embedded sign-in page");
    await page.evaluate(`localStorage.setItem("orvex-auth-v2", ${JSON.stringify(saved)}); true`);
    await page.evaluate(
      `location.assign("/cabinet/objects/lift/?id=${encodeURIComponent(house.id)}&liftId=${encodeURIComponent(lift.id)}"); true`,
    );
    await sleep(500);
    const shown = await page.until(`document.querySelector('[data-testid="resident-link"]')?.textContent`, "the resident link");
    // The page's own origin is the shell's scheme: the link names the public site.
    assert.equal(shown, `orvex.ru/l/?t=${encodeURIComponent(portal.token)}`);

    const refused = await page.evaluate(
      `navigator.clipboard.writeText("x").then(() => "written", (e) => "refused: " + e.message)`,
      true,
    );
    t.diagnostic(`Clipboard API on orvex://app: ${refused}`);

    await page.evaluate(
      `[...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === "Копировать ссылку").click(); true`,
      true,
    );
    await page.until(
      `[...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === "Копировать ссылку")?.textContent === "Скопировано"`,
      "«Скопировано»",
    );

    // Paste it back through the editing command into a field of the page.
    await page.evaluate(
      `(() => { const f = document.createElement("textarea"); f.id = "paste-here"; document.body.appendChild(f); f.focus(); return true; })()`,
    );
    await page.send("Input.dispatchKeyEvent", { type: "keyDown", key: "v", code: "KeyV", modifiers: 2, commands: ["paste"] });
    await page.send("Input.dispatchKeyEvent", { type: "keyUp", key: "v", code: "KeyV", modifiers: 2 });
    const pasted = await page.until(`document.getElementById("paste-here").value`, "the pasted text", 5_000);
    assert.equal(pasted, `https://orvex.ru/l/?t=${encodeURIComponent(portal.token)}`);
  } finally {
    page.close();
  }
});
