// The yard-entry map inside the real desktop shell under Xvfb: with the engine's GPU blocklist
// lifted (QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist) WebGL2 runs on llvmpipe and the
// map draws its canvas with the house and the entry markers. A screenshot is kept in
// e2e/artifacts/shell-map.png. Skipped, saying why, without the shell or Xvfb.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { apiSignIn, freePort, savedSession, startServer } from "../lib/harness.js";
import { attach, shellBin, sleep } from "../lib/shell.js";

const e2eDir = resolve(fileURLToPath(import.meta.url), "..", "..");

let server;
let shell;
let xvfb;
let profileDir;
let skipReason = null;
let display;

before(async () => {
  if (!existsSync(shellBin())) skipReason = `no shell at ${shellBin()}`;
  else if (typeof WebSocket === "undefined") skipReason = "this Node has no WebSocket";
  else if (spawnSync("sh", ["-c", "command -v Xvfb"]).status !== 0) skipReason = "no Xvfb";
  if (skipReason) return;
  server = await startServer();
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

test("the yard-entry map draws in the shell with both markers", async (t) => {
  if (skipReason) return t.skip(skipReason);
  const answer = await apiSignIn(server, "admin");
  const auth = { Authorization: `Bearer ${answer.access_token}`, "Content-Type": "application/json" };
  const house = (await (await fetch(`${server.apiUrl}/objects`, { headers: auth })).json())[0];
  const put = await fetch(`${server.apiUrl}/trips/objects/${house.id}/access`, {
    method: "PUT",
    headers: auth,
    body: JSON.stringify({ lat: house.lat + 0.0002, lng: house.lon + 0.0002 }),
  });
  assert.equal(put.status, 200);

  const debugPort = await freePort();
  profileDir = mkdtempSync(join(tmpdir(), "orvex-shell-map-"));
  const env = {
    ...process.env,
    DISPLAY: display,
    QT_QPA_PLATFORM: "xcb",
    QTWEBENGINE_CHROMIUM_FLAGS: "--ignore-gpu-blocklist",
    ORVEX_API_BASE: server.baseUrl,
    ORVEX_SHELL_PROFILE_DIR: profileDir,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = "1";
  shell = spawn(shellBin(), [], { env, stdio: ["ignore", "ignore", "ignore"] });

  const page = await attach(debugPort, (url) => url.startsWith("orvex://app"));
  try {
    const saved = JSON.stringify({ sessions: [savedSession(answer)], activeId: savedSession(answer).id });
    // The session is saved once the start page has arrived at sign-in; saved earlier, the start
    // page's own redirect can still land on sign-in afterwards.
    await page.until(`location.pathname === "/login/" && document.readyState === "complete"`, "the embedded sign-in page");
    await page.evaluate(`localStorage.setItem("orvex-auth-v2", ${JSON.stringify(saved)}); true`);
    await page.evaluate(`location.assign("/cabinet/admin/objects"); true`);
    // The workspace and its form are chunks of their own: on a small machine they take a while.
    await page.until(
      `[...document.querySelectorAll('[role="tab"]')].some((el) => el.textContent === "Расположение")`,
      "the workspace's tabs",
      60_000,
    );
    await page.click(
      `[...document.querySelectorAll('[role="tab"]')].find((el) => el.textContent === "Расположение")`,
      "the «Расположение» tab",
    );
    const drawn = await page.until(
      `(() => {
        const canvas = document.querySelector(".orvex-map canvas");
        const markers = document.querySelectorAll("[data-marker]").length;
        return canvas && canvas.width > 0 && markers === 2 && document.querySelector(".orvex-map") ? { markers, gl2: !!canvas.getContext("webgl2") } : null;
      })()`,
      "the map with two markers",
      40_000,
    );
    assert.equal(drawn.markers, 2);
    assert.equal(await page.evaluate(`!!document.querySelector(".orvex-map-notice")`), false);
    await sleep(1500);
    const shot = await page.send("Page.captureScreenshot", { format: "png" });
    mkdirSync(join(e2eDir, "artifacts"), { recursive: true });
    writeFileSync(join(e2eDir, "artifacts", "shell-map.png"), Buffer.from(shot.result.data, "base64"));
  } finally {
    page.close();
  }
});
