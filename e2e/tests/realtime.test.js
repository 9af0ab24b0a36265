// The realtime channel in Chromium against the local server: one socket per browser for all
// tabs of an account, notices relayed to every tab, hand-over when the leader tab closes, and
// the long poll when sockets are refused, with the return to the socket.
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
  const { page, company, userId } = await signedInPage(s, login, { context, storage: beforeOpen ?? {} });
  await page.goto("/cabinet/");
  return { page, company, userId };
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
