// The life of a ticket in Chromium against the local server: a dispatcher registers it, an
// engineer accepts, pauses, resumes and finishes it on the ticket page, the dispatcher archives
// it, the history shows every step, and the management company's report downloads as a PDF
// whose text names the ticket and its object.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

/** A page of `login` signed in the way the sign-in screens save a session. */
async function pageOf(login) {
  const { page, token } = await signedInPage(s, login, { e2eHooks: true });
  return { page, token };
}

async function serverTicket(token, id) {
  const response = await fetch(`${s.server.apiUrl}/tickets/${id}`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(response.status, 200);
  return response.json();
}

async function openTicket(page, id) {
  await page.goto(`/cabinet/tickets/view/?id=${id}`);
  await page.locator(`.ticket-page[data-ticket-id="${id}"] .ticket-page__number`).getByText(/^№ \d+$/).waitFor({ timeout: 15_000 });
}

async function statusLine(page, text) {
  await page.getByRole("status").getByText(text, { exact: true }).waitFor({ timeout: 10_000 });
}

test("dispatcher creates, engineer accepts, pauses, resumes and finishes, dispatcher archives, the report downloads", async () => {
  const dispatcher = await pageOf("dispatcher");
  await dispatcher.page.goto("/cabinet/tickets/");
  await dispatcher.page.locator(".ticket-row").first().waitFor();
  const description = `Не закрываются двери, проверка ${Date.now()}`;
  const id = await dispatcher.page.evaluate(async (text) => {
    for (let i = 0; i < 100 && !globalThis.orvexTickets; i++) await new Promise((r) => setTimeout(r, 50));
    const { store, outbox } = globalThis.orvexTickets;
    const known = store.state.getState().list.find((t) => t.objectId && t.shortId);
    return outbox.createTicket({
      objectId: known.objectId,
      objectName: known.objectName,
      liftId: null,
      description: text,
      ticketType: "emergency",
    });
  }, description);
  await openTicket(dispatcher.page, id);
  const created = await serverTicket(dispatcher.token, id);

  // The engineer's page.
  const engineer = await pageOf("engineer");
  await openTicket(engineer.page, id);
  const p = engineer.page;
  await p.getByRole("button", { name: "Принять в работу" }).click();
  await statusLine(p, "Заявка принята в работу");
  assert.equal((await serverTicket(engineer.token, id)).status, "in_progress");

  // Finishing without any report is refused before anything is sent.
  await p.getByRole("button", { name: "Закрыть заявку" }).click();
  await p.getByText("Для завершения нужен отчет о работе или вложение.").waitFor();

  await p.getByRole("button", { name: "Приостановить работы" }).click();
  const dialog = p.getByRole("dialog");
  await dialog.getByText("Ожидание запчастей").click();
  await dialog.getByRole("button", { name: "Приостановить работы" }).click();
  await statusLine(p, "Работы приостановлены");
  await p.locator(".ant-alert").getByText("Ожидание запчастей").waitFor();
  assert.equal((await serverTicket(engineer.token, id)).status, "waiting");

  await p.getByRole("button", { name: "Возобновить работу" }).click();
  await statusLine(p, "Работы возобновлены");

  await p.getByLabel("Запись в отчет").fill("Отрегулирован привод дверей");
  await p.getByRole("button", { name: "Закрыть заявку" }).click();
  await p.getByRole("dialog").getByText("Завершить заявку?").waitFor();
  await p.getByRole("dialog").getByRole("button", { name: "Завершить" }).click();
  await statusLine(p, "Заявка завершена");
  const finished = await serverTicket(engineer.token, id);
  assert.equal(finished.status, "completed");
  assert.match(finished.completionReport, /Работы приостановлены — Ожидание запчастей\n\nОтрегулирован привод дверей$/);
  // An engineer may not archive: no such action on his page.
  assert.equal(await p.getByRole("button", { name: "Архивировать" }).count(), 0);

  // The dispatcher's page hears of the change and archives.
  const d = dispatcher.page;
  await d.getByRole("button", { name: "Архивировать" }).waitFor({ timeout: 15_000 });
  await d.getByRole("button", { name: "Архивировать" }).click();
  await d.getByRole("dialog").getByText("Архивировать заявку?").waitFor();
  await d.getByRole("dialog").getByRole("button", { name: "Архивировать" }).click();
  await statusLine(d, "Заявка в архиве");
  assert.equal((await serverTicket(dispatcher.token, id)).status, "archived");

  // Every step is in the history, newest first.
  const history = d.locator(".ticket-history__title");
  await history.first().getByText("В архив").waitFor();
  const titles = await history.allTextContents();
  // The accept writes its two events at the same moment; they keep the server's order.
  assert.deepEqual(titles, [
    "В архив",
    "Заявка выполнена",
    "Взята в работу",
    "Работы приостановлены",
    "Взята в работу",
    "Механик назначен",
    "Заявка создана",
  ]);

  // The management company's report (the director has the reports module and rights).
  const manager = await pageOf("manager");
  const m = manager.page;
  await openTicket(m, id);
  await m.getByRole("button", { name: "Отчет для УК" }).click();
  const uk = m.getByRole("dialog");
  await uk.getByText("Выпущенных редакций нет").waitFor();
  assert.equal(await uk.getByLabel("Выполненные работы").inputValue(), finished.completionReport);
  await uk.getByRole("button", { name: "Предпросмотр PDF" }).click();
  await uk.locator("iframe").waitFor();
  const download = m.waitForEvent("download");
  await uk.getByRole("button", { name: "Выпустить отчет" }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), `Отчет по заявке ${created.shortId} — редакция 1.pdf`);
  await uk.getByText(/^Редакция 1/).waitFor();
  const dir = mkdtempSync(join(tmpdir(), "orvex-uk-"));
  try {
    const path = join(dir, "report.pdf");
    await file.saveAs(path);
    const text = execFileSync("pdftotext", [path, "-"], { encoding: "utf8" });
    assert.match(text, new RegExp(`Отчет по заявке № ${created.shortId}\\b`));
    assert.ok(text.includes(created.objectName), `the report names the object «${created.objectName}»:\n${text}`);
    assert.ok(text.includes("Отрегулирован привод дверей"));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("a client that skips the checks is refused: 403 for a finish it may not make, 409 for a stale token, nothing stored", async () => {
  const engineer = await pageOf("engineer");
  const list = await fetch(`${s.server.apiUrl}/tickets/sync`, { headers: { Authorization: `Bearer ${engineer.token}` } });
  const ticket = (await list.json()).tickets.find((t) => t.status === "new");
  assert.ok(ticket, "the demo company has a new ticket");
  // A client that skips the rights check: finishing a ticket nobody accepted is forbidden.
  const skip = await fetch(`${s.server.apiUrl}/tickets/${ticket.id}`, {
    method: "PATCH",
    headers: { Authorization: `Bearer ${engineer.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ status: "completed", completionReport: "x" }),
  });
  assert.equal(skip.status, 403);
  assert.equal((await skip.json()).error, "forbidden");
  const stale = await fetch(`${s.server.apiUrl}/tickets/${ticket.id}`, {
    method: "PATCH",
    headers: { Authorization: `Bearer ${engineer.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ status: "in_progress", expectedUpdatedAt: "2000-01-01T00:00:00.000Z" }),
  });
  assert.equal(stale.status, 409);
  assert.equal((await serverTicket(engineer.token, ticket.id)).status, "new");
});
