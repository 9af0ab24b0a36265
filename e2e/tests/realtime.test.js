// The realtime channel in Chromium against the local server: one socket per browser for all
// tabs of an account, notices relayed to every tab, hand-over when the leader tab closes, and
// the long poll when sockets are refused, with the return to the socket, and the ordered updates
// feed catching up after the page was offline.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

/** Signs in through the API and opens the cabinet with the session the sign-in screens save. */
async function cabinetPage(login, { context, beforeOpen } = {}) {
  const { page, company, userId, token } = await signedInPage(s, login, { context, storage: beforeOpen ?? {} });
  await page.goto("/cabinet/");
  return { page, company, userId, token };
}

async function connections(company, userId) {
  return s.server.control.call("GET", `/realtime/connections?company=${encodeURIComponent(company)}&userId=${userId}`);
}

async function sockets(company, userId) {
  return (await connections(company, userId)).sockets;
}

async function waitFor(check, what, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Resolves when the page reloads its rights, which it does on a "capabilities" notice. */
function rightsReload(page) {
  return page.waitForRequest((request) => request.url().includes("/api/v1/users/me/capabilities"), { timeout: 15_000 });
}

async function publishRights(company) {
  await s.server.control.call("POST", "/realtime/publish", { company, resource: "capabilities" });
}

test("two tabs share one socket, both hear a notice, and the second takes over when the first closes", async () => {
  const first = await cabinetPage("dispatcher");
  const { company, userId } = first;
  await waitFor(async () => (await sockets(company, userId)) === 1, "the first tab's socket");
  const second = await first.page.context().newPage();
  await second.goto("/cabinet/");
  await second.getByRole("navigation", { name: "Разделы кабинета" }).waitFor();
  // Give the second tab time to (wrongly) open a socket of its own.
  await new Promise((r) => setTimeout(r, 1_500));
  assert.equal(await sockets(company, userId), 1);

  const heardByFirst = rightsReload(first.page);
  const heardBySecond = rightsReload(second);
  await publishRights(company);
  await Promise.all([heardByFirst, heardBySecond]);

  const { ids: before } = await connections(company, userId);
  await first.page.close();
  // The socket that is left must be a new one: the second tab's own.
  await waitFor(async () => {
    const { ids } = await connections(company, userId);
    return ids.length === 1 && !before.includes(ids[0]);
  }, "the second tab's own socket");
  const heardAfter = rightsReload(second);
  await publishRights(company);
  await heardAfter;
  assert.equal(await sockets(company, userId), 1);
});

test("with sockets refused the tab falls back to the long poll and returns to the socket later", async () => {
  await s.server.control.call("POST", "/realtime/sockets", { refuse: true });
  try {
    const { page, company, userId } = await cabinetPage("engineer");
    await page.waitForRequest((request) => request.url().includes("/api/v1/updates/poll"), { timeout: 15_000 });
    assert.equal(await sockets(company, userId), 0);
    const heard = rightsReload(page);
    await publishRights(company);
    await heard;

    await s.server.control.call("POST", "/realtime/sockets", { refuse: false });
    // The first probe goes out 10 s after the fall-back.
    await waitFor(async () => (await sockets(company, userId)) === 1, "the probe socket", 30_000);
    const heardOverSocket = rightsReload(page);
    await publishRights(company);
    await heardOverSocket;
  } finally {
    await s.server.control.call("POST", "/realtime/sockets", { refuse: false });
  }
});

test("going offline drops the socket and coming back online opens a new one at once", async () => {
  const { page, company, userId } = await cabinetPage("manager");
  await waitFor(async () => (await sockets(company, userId)) === 1, "the socket");
  const { ids: before } = await connections(company, userId);
  const context = page.context();
  await context.setOffline(true);
  // Long enough for reconnect attempts to have failed while offline.
  await new Promise((r) => setTimeout(r, 3_000));
  const back = Date.now();
  await context.setOffline(false);
  // The server may hold the old socket until its idle ping goes unanswered; a new one appears.
  await waitFor(async () => (await connections(company, userId)).ids.some((id) => !before.includes(id)), "a new socket");
  assert.ok(Date.now() - back < 3_000, `reconnected after ${Date.now() - back} ms`);
  const heard = rightsReload(page);
  await publishRights(company);
  await heard;
});

test("signing the device out elsewhere closes its socket and the tab goes to the sign-in page", async () => {
  const { page, company, userId, token } = await cabinetPage("senior");
  await waitFor(async () => (await sockets(company, userId)) === 1, "the socket");
  // Another device ends this session (as "Выйти" there, or revoking it from the session list).
  const response = await fetch(`${s.server.apiUrl}/auth/logout`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: "{}",
  });
  assert.equal(response.status, 204);
  await waitFor(async () => (await sockets(company, userId)) === 0, "the socket closed", 5_000);
  // The socket's close and a refused request may both send the tab on, so one navigation can
  // abort the other: wait for the address rather than for one navigation's load.
  await waitFor(async () => new URL(page.url()).pathname === "/login/", "the sign-in page", 10_000);
  // Nothing reconnects with the dead session.
  await new Promise((r) => setTimeout(r, 1_500));
  assert.equal(await sockets(company, userId), 0);
});

/** Appends feed updates for a user on the server; answers the feed's number after them. */
async function appendUpdates(company, userId, count, tag) {
  const updates = Array.from({ length: count }, (_, i) => ({
    kind: "message_edited",
    chatId: "chat-catch-up",
    messageId: `${tag}-${i + 1}`,
    payload: { tag },
  }));
  const { pts } = await s.server.control.call("POST", "/realtime/updates", { company, userId, updates });
  return pts;
}

async function serverFeedPts(token) {
  const response = await fetch(`${s.server.apiUrl}/updates/state`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(response.status, 200);
  return (await response.json()).pts;
}

/** What the page's engine did: the numbers it applied, its resets, and the number it keeps. */
function feedOf(page) {
  return page.evaluate(() => {
    const hook = globalThis.orvexRealtime;
    const key = Object.keys(localStorage).find((k) => k.startsWith("orvex.chat.pts."));
    return {
      applied: [...hook.applied],
      resets: hook.resets,
      pts: hook.commonPts(),
      stored: key ? Number(localStorage.getItem(key)) : null,
      connected: hook.connected(),
    };
  });
}

test("offline then online catches up exactly the missed updates of the feed, in order, once each", async () => {
  const { page, token, company, userId } = await signedInPage(s, "engineer", { e2eHooks: true });
  await page.goto("/cabinet/");
  await page.waitForFunction(() => !!globalThis.orvexRealtime);
  await page.evaluate(() => globalThis.orvexRealtime.start());
  await page.waitForFunction(() => globalThis.orvexRealtime.connected() && globalThis.orvexRealtime.commonPts() !== null);
  await waitFor(async () => (await sockets(company, userId)) >= 1, "the socket");
  const start = await feedOf(page);
  assert.equal(start.pts, await serverFeedPts(token));
  assert.deepEqual(start.applied, []);
  const base = start.pts;

  // Live: both arrive over the socket and are applied in order.
  assert.equal(await appendUpdates(company, userId, 2, "live"), base + 2);
  await page.waitForFunction((n) => globalThis.orvexRealtime.applied.length >= n, 2, { timeout: 10_000 });
  assert.deepEqual((await feedOf(page)).applied, [base + 1, base + 2]);

  const context = page.context();
  await context.setOffline(true);
  await context.route("**/api/v1/**", (route) => route.abort("internetdisconnected"));
  await context.routeWebSocket(/\/ws/, (ws) => ws.close());
  await page.waitForFunction(() => !globalThis.orvexRealtime.connected(), null, { timeout: 10_000 });
  const missedUpTo = await appendUpdates(company, userId, 3, "missed");
  assert.equal(missedUpTo, base + 5);
  // Give a wrongly open channel time to deliver: nothing may reach the page while it is cut off.
  await page.waitForTimeout(1_500);
  const offline = await feedOf(page);
  assert.deepEqual(offline.applied, [base + 1, base + 2]);
  assert.equal(offline.pts, base + 2);

  await context.unrouteAll({ behavior: "ignoreErrors" });
  await context.setOffline(false);
  await page.waitForFunction((pts) => globalThis.orvexRealtime.commonPts() === pts, missedUpTo, { timeout: 15_000 });
  await page.waitForFunction(() => globalThis.orvexRealtime.connected(), null, { timeout: 15_000 });
  // A late second delivery (the socket's push after the catch-up, a repeated difference) would show here.
  await page.waitForTimeout(1_500);
  const back = await feedOf(page);
  assert.deepEqual(back.applied, [base + 1, base + 2, base + 3, base + 4, base + 5]);
  assert.equal(back.resets, 0);
  const serverPts = await serverFeedPts(token);
  assert.equal(serverPts, missedUpTo);
  assert.equal(back.pts, serverPts);
  assert.equal(back.stored, serverPts);
});
