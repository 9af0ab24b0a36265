// Tickets in Chromium against the local server: a ticket created offline survives a reload
// without network, goes out once when the network is back, and a colleague's open list shows it
// without a reload through the realtime notice. Then the outbox under random reloads.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

/** A page of `login` on the ticket list, signed in the way the sign-in screens save a session. */
async function openTicketsAs(login) {
  const { page, token } = await signedInPage(s, login, { e2eHooks: true });
  await page.goto("/cabinet/tickets/");
  await page.locator(".ticket-row").first().waitFor();
  return { page, token };
}

async function serverTickets(token) {
  const response = await fetch(`${s.server.apiUrl}/tickets/sync`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(response.status, 200);
  return (await response.json()).tickets;
}

/** Creates a ticket through the page's outbox on the object of the first listed ticket. */
function createInPage(page, description) {
  return page.evaluate(async (text) => {
    for (let i = 0; i < 100 && !globalThis.orvexTickets; i++) await new Promise((r) => setTimeout(r, 50));
    const { store, outbox } = globalThis.orvexTickets;
    const known = store.state.getState().list.find((t) => t.objectId && t.shortId);
    return outbox.createTicket({
      objectId: known.objectId,
      objectName: known.objectName,
      liftId: null,
      description: text,
      ticketType: "stopped",
    });
  }, description);
}

/** Cuts the page off from the API and the realtime socket while the site itself still loads. */
async function cutApi(context) {
  await context.route("**/api/v1/**", (route) => route.abort("internetdisconnected"));
  await context.routeWebSocket(/\/ws/, (ws) => ws.close());
}

/** The page's ticket store once it has its device copy: the item's local state and preview. */
async function storeAfterLoad(page, id) {
  await page.waitForFunction(() => globalThis.orvexTickets?.store.state.getState().ready === true);
  return page.evaluate((ticketId) => {
    const s = globalThis.orvexTickets.store.state.getState();
    return { local: s.local[ticketId], preview: s.list.find((t) => t.id === ticketId), count: s.list.length };
  }, id);
}

async function restoreApi(context) {
  await context.unrouteAll({ behavior: "ignoreErrors" });
}

test("a ticket made offline is pending across a reload, is sent once online and reaches a colleague live", async () => {
  const dispatcher = await openTicketsAs("dispatcher");
  const engineer = await openTicketsAs("engineer");
  const context = dispatcher.page.context();
  // Let the first mirror be written, so a reload without network has the list to show.
  await dispatcher.page.waitForTimeout(3500);

  await context.setOffline(true);
  const description = `Лифт не едет, проверка ${Date.now()}`;
  const id = await createInPage(dispatcher.page, description);
  const row = dispatcher.page.locator(`.ticket-row[data-ticket-id="${id}"]`);
  await row.getByText("Отправка…").waitFor();

  // Reload without network: the site is there, the API and the socket are not.
  await cutApi(context);
  await context.setOffline(false);
  await dispatcher.page.reload();
  // The store comes back from the device alone: the cached list and the pending preview, although
  // the rights were never loaded on this page; the list draws under the remembered rights.
  const restored = await storeAfterLoad(dispatcher.page, id);
  assert.deepEqual(restored.local, { state: "sending" });
  assert.equal(restored.preview.shortId, "");
  assert.ok(restored.count > 1);
  await row.getByText("Отправка…").waitFor({ timeout: 10_000 });
  assert.equal((await serverTickets(dispatcher.token)).filter((t) => t.id === id).length, 0);

  // Back online: the browser reports it, the outbox sends, the answer replaces the preview.
  await context.setOffline(true);
  await restoreApi(context);
  await context.setOffline(false);
  await row.getByText(/^№ \d+$/).waitFor({ timeout: 15_000 });

  const stored = (await serverTickets(dispatcher.token)).filter((t) => t.description === description);
  assert.equal(stored.length, 1);
  assert.equal(stored[0].id, id);
  const shown = await row.locator(".ticket-row__number").textContent();
  assert.equal(shown, `№ ${stored[0].shortId}`);

  // The colleague's list (never reloaded) shows it through the realtime notice.
  const elsewhere = engineer.page.locator(`.ticket-row[data-ticket-id="${id}"]`);
  await elsewhere.getByText(`№ ${stored[0].shortId}`).waitFor({ timeout: 10_000 });
});

test("reloading at random moments while 100 tickets are made offline and then online loses and doubles none", async () => {
  const { page, token } = await openTicketsAs("dispatcher");
  const context = page.context();
  const tag = `пакет-${Date.now()}`;
  // The first mirror is written 3 s after the first sync; reloads without network start from it.
  await page.waitForTimeout(3500);
  const before = (await serverTickets(token)).length;
  // A fixed seed keeps a failure reproducible.
  let seed = 20261218;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };

  await context.setOffline(true);
  let made = 0;
  while (made < 50) {
    const burst = Math.min(50 - made, 1 + Math.floor(random() * 10));
    for (let i = 0; i < burst; i++) await createInPage(page, `${tag} №${++made}`);
    if (made < 50) {
      // Offline reloads go through with the API cut off (the page itself still loads).
      await cutApi(context);
      await context.setOffline(false);
      await page.reload();
      await page.waitForFunction(() => globalThis.orvexTickets?.store.state.getState().ready === true);
      await restoreApi(context);
      await context.setOffline(true);
    }
  }
  await context.setOffline(false);
  while (made < 100) {
    const burst = Math.min(100 - made, 1 + Math.floor(random() * 10));
    for (let i = 0; i < burst; i++) await createInPage(page, `${tag} №${++made}`);
    await page.waitForTimeout(Math.floor(random() * 150));
    await page.reload();
    await page.locator(".ticket-row").first().waitFor();
  }

  // Everything drains: no item left in the outbox, and exactly 100 new tickets on the server.
  await page.waitForFunction(
    () => Object.keys(globalThis.orvexTickets?.store.state.getState().local ?? { x: 1 }).length === 0,
    null,
    { timeout: 60_000 },
  );
  const mine = (await serverTickets(token)).filter((t) => t.description.startsWith(tag));
  assert.equal(mine.length, 100);
  assert.equal(new Set(mine.map((t) => t.description)).size, 100);
  assert.equal((await serverTickets(token)).length, before + 100);
});
