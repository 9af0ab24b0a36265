// Two orvex-api processes on one PostgreSQL database, as a company with many dispatchers runs
// them: a sign-in through either, and a ticket made through one process reaches a colleague's
// open list served by the other, live, through the realtime notice that crosses processes.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEMO, launchBrowser, signIn, signedInPage, startPostgres, startServer } from "../lib/harness.js";

let pg, dataDir, first, second, browser;
const contexts = [];

before(async () => {
  pg = startPostgres();
  dataDir = mkdtempSync(join(tmpdir(), "orvex-e2e-shared-"));
  // The first process migrates and seeds the demo; the second joins the same database.
  first = await startServer({ database: pg.url, dataDir });
  second = await startServer({ database: pg.url, dataDir, demo: false });
  browser = await launchBrowser();
});

after(async () => {
  for (const context of contexts) await context.close().catch(() => {});
  await browser?.close().catch(() => {});
  await second?.stop();
  await first?.stop();
  pg?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

/** A session-like handle on one process, for the harness's page helpers. */
function on(server) {
  return {
    server,
    async newPage() {
      const context = await browser.newContext({ baseURL: server.baseUrl, locale: "ru-RU" });
      contexts.push(context);
      return context.newPage();
    },
  };
}

async function openTicketsAs(server, login) {
  const { page, token } = await signedInPage(on(server), login, { e2eHooks: true });
  await page.goto("/cabinet/tickets/");
  await page.locator(".ticket-row").first().waitFor();
  return { page, token };
}

test("the demo made by the first process signs in through the second one's screen", async () => {
  const page = await on(second).newPage();
  await signIn(page, DEMO.dispatcher);
  await page.getByRole("navigation", { name: "Разделы кабинета" }).waitFor();
});

test("a ticket made through one process reaches a list open on the other without a reload", async () => {
  const dispatcher = await openTicketsAs(first, "dispatcher");
  const engineer = await openTicketsAs(second, "engineer");
  const description = `Не едет, два процесса ${Date.now()}`;
  const id = await dispatcher.page.evaluate(async (text) => {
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
  // The notice crosses to the second process, whose page then synchronises from it.
  const row = engineer.page.locator(`.ticket-row[data-ticket-id="${id}"]`);
  await row.waitFor({ timeout: 15_000 });
  await row.getByText(description).waitFor();

  // Both processes answer the same stored ticket.
  for (const server of [first, second]) {
    const response = await fetch(`${server.apiUrl}/tickets/${id}`, {
      headers: { Authorization: `Bearer ${engineer.token}` },
    });
    assert.equal(response.status, 200);
    assert.equal((await response.json()).description, description);
  }
});
