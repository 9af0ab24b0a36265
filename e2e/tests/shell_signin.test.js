// The identity provider's sign-in inside the real desktop shell: the embedded sign-in page sends
// the provider the public site's "/login" as its return, the shell forwards that return into the
// embedded "/login/", and the page finishes the sign-in on the cabinet; the ticket list and a
// ticket's page then work in the shell's engine, a section chunk that fails to arrive from the
// packed site is contained in its tab until "Повторить" fetches it again, and linking the
// identity again from the privacy page returns through the public site's page too.
//
// The shell's pages are pointed at this file's own server through ORVEX_API_BASE.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { freePort, startServer } from "../lib/harness.js";

const root = resolve(fileURLToPath(import.meta.url), "..", "..", "..");
const shellBin = process.env.ORVEX_SHELL_BIN || join(root, "build", "shell", "orvex");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A minimal DevTools client on one page target of the shell. */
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
  return { evaluate, until, send, on, close: () => ws.close() };
}

let server;
let shell;
let profileDir;
let skipReason = null;

before(async () => {
  if (!existsSync(shellBin)) skipReason = `no shell at ${shellBin}`;
  else if (typeof WebSocket === "undefined") skipReason = "this Node has no WebSocket (run with --experimental-websocket)";
  if (skipReason) return;
  server = await startServer();
});

after(async () => {
  if (shell && shell.exitCode === null) {
    const exited = new Promise((r) => shell.once("exit", r));
    shell.kill("SIGTERM");
    const timer = setTimeout(() => shell.kill("SIGKILL"), 5_000);
    await exited;
    clearTimeout(timer);
  }
  if (profileDir) rmSync(profileDir, { recursive: true, force: true });
  await server?.stop();
});

test("signing in with the identity provider inside the shell comes back through the public site's page", async (t) => {
  if (skipReason) return t.skip(skipReason);
  const debugPort = await freePort();
  profileDir = mkdtempSync(join(tmpdir(), "orvex-shell-e2e-"));
  const env = {
    ...process.env,
    QT_QPA_PLATFORM: "offscreen",
    ORVEX_SHELL_PROFILE_DIR: profileDir,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    ORVEX_API_BASE: server.baseUrl,
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = "1";
  shell = spawn(shellBin, [], { env, stdio: ["ignore", "ignore", "ignore"] });

  const page = await attach(debugPort, (url) => url.startsWith("orvex://app"));
  try {
    await page.until(
      `location.pathname === "/login/" && [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Яндекс ID")`,
      "the embedded sign-in page",
    );
    await page.evaluate(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Яндекс ID").click()`);
    const authorize = new URL(
      await page.until(
        `[...document.querySelectorAll("h1,h2")].some((h) => h.textContent.includes("Локальный Яндекс ID")) && location.href`,
        "the provider's page",
      ),
    );
    assert.equal(authorize.searchParams.get("redirect_uri"), "https://orvex.ru/login");
    assert.equal(authorize.searchParams.get("code_challenge_method"), "S256");
    await page.evaluate(`(() => {
      const label = [...document.querySelectorAll("label")].find((l) => l.textContent.includes("Логин Яндекс ID"));
      (label.control || label.querySelector("input")).value = "admin.yandex";
      [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Разрешить").click();
    })()`);
    const landed = await page.until(`location.href.startsWith("orvex://app/cabinet") && location.href`, "the cabinet");
    assert.match(landed, /^orvex:\/\/app\/cabinet\//);
    const login = await page.evaluate(`JSON.parse(localStorage.getItem("orvex-auth-v2") || "null")?.sessions?.[0]?.user?.login`);
    assert.equal(login, "admin");

    // The day's work in the shell's engine: the ticket list from the API, then a ticket's page.
    await page.evaluate(`location.assign("/cabinet/tickets/")`);
    const id = await page.until(`document.querySelector(".ticket-row[data-ticket-id]")?.dataset.ticketId`, "the ticket list");
    await page.evaluate(`location.assign("/cabinet/tickets/view/?id=${id}")`);
    const number = await page.until(
      `document.querySelector('.ticket-page[data-ticket-id="${id}"] .ticket-page__number')?.textContent`,
      "the ticket page",
    );
    assert.match(number, /^№ \d+$/);

    // The create page's chunk (not fetched before on this run, so no cache answers for it) fails
    // to arrive from the packed site: the tab shows the failure, the sidebar stays, and
    // "Повторить" fetches it again once it is served.
    let failed = 0;
    page.on("Fetch.requestPaused", ({ requestId }) => {
      failed += 1;
      void page.send("Fetch.failRequest", { requestId, errorReason: "ConnectionReset" });
    });
    await page.send("Fetch.enable", { patterns: [{ urlPattern: "*/assets/cabinet-tickets-create-*" }] });
    await page.evaluate(`location.assign("/cabinet/tickets/create/")`);
    await sleep(500); // let the old document go before asking the new one
    await page.until(
      `document.querySelector('[role="tabpanel"]:not([hidden]) .cabinet-screen-error')?.textContent.includes("Не удалось открыть раздел.")`,
      "the contained failure of the create page",
    );
    assert.ok(failed >= 1, "the chunk was asked for and failed");
    assert.ok(await page.evaluate(`!!document.querySelector('nav[aria-label="Разделы кабинета"]')`));
    await page.send("Fetch.disable");
    await page.evaluate(
      `[...document.querySelectorAll('[role="tabpanel"]:not([hidden]) .cabinet-screen-error button')].find((b) => b.textContent.trim() === "Повторить").click()`,
    );
    const again = await page.until(
      `document.querySelector('.ticket-create-page h2')?.textContent`,
      "the create page after «Повторить»",
    );
    assert.equal(again, "Новая заявка");

    // Linking the identity from the privacy page comes back through the public site's page too.
    const button = (text) => `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "${text}")`;
    await page.evaluate(`location.assign("/cabinet/privacy/")`);
    await page.until(`!!${button("Отвязать")}`, "the privacy page with the linked identity");
    await page.evaluate(`${button("Отвязать")}.click()`);
    await page.until(`!!document.querySelector(".ant-modal .ant-btn-dangerous")`, "the confirmation");
    await page.evaluate(`document.querySelector(".ant-modal .ant-btn-dangerous").click()`);
    await page.until(`!!${button("Связать")}`, "the unlinked identity");
    await page.evaluate(`${button("Связать")}.click()`);
    const linkAuthorize = new URL(
      await page.until(
        `[...document.querySelectorAll("h1,h2")].some((h) => h.textContent.includes("Локальный Яндекс ID")) && location.href`,
        "the provider's page for the link",
      ),
    );
    assert.equal(linkAuthorize.searchParams.get("redirect_uri"), "https://orvex.ru/login");
    await page.evaluate(`(() => {
      const label = [...document.querySelectorAll("label")].find((l) => l.textContent.includes("Логин Яндекс ID"));
      (label.control || label.querySelector("input")).value = "admin.yandex";
      [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Разрешить").click();
    })()`);
    const linked = await page.until(
      `document.body.textContent.includes("Яндекс ID связан с аккаунтом.") && !!${button("Отвязать")} && location.href`,
      "the finished link",
    );
    assert.equal(linked, "orvex://app/cabinet/privacy/");
  } finally {
    page.close();
  }
});
