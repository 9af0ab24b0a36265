// The ticket page and the create page in Chromium against the local server: a viewer cannot
// reach the create form, the page shows one outcome at a time and leads back to its list as it
// was, long texts are counted and refused, an attached photo is offered for the management
// company report, and the page draws from the device after an offline restart.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

const cards = (page) => page.locator(".ticket-lists__list .ticket-row");

async function api(token, method, path, body) {
  const response = await fetch(`${s.server.apiUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body ? { "Content-Type": "application/json" } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

async function serverTickets(token) {
  return (await api(token, "GET", "/tickets/sync")).body.tickets;
}

test("a viewer opening the create page by address gets the permission screen and queues nothing", async () => {
  const { page, token } = await signedInPage(s, "viewer", { e2eHooks: true });
  const before = (await serverTickets(token)).length;
  await page.goto("/cabinet/tickets/create/");
  await page.getByText("Недостаточно прав").waitFor();
  await page.getByText("Нет доступа в создание заявок. Доступ выдает администратор компании.").waitFor();
  assert.equal(await page.getByRole("form", { name: "Новая заявка" }).count(), 0);
  // No sidebar button to the dialog either, and nothing waits in the outbox.
  assert.equal(await page.getByRole("button", { name: "Создать заявку" }).count(), 0);
  const queued = await page.evaluate(() =>
    Object.keys(localStorage).filter((k) => k.startsWith("orvex-tickets-outbox:")),
  );
  assert.deepEqual(queued, []);
  assert.equal((await serverTickets(token)).length, before);
  await page.close();
});

test("the engineer's page keeps one outcome, and the way back finds the list as it was left", async () => {
  const { page } = await signedInPage(s, "engineer");
  await page.goto("/cabinet/tickets/");
  await page.waitForFunction(() => document.title === "Заявки — Кабинет");

  // The whole card opens the ticket, not only its number.
  const card = cards(page).filter({ hasText: "Двери закрываются с рывком и шумом" });
  await card.locator(".ticket-row__description").click();
  await page.getByRole("region", { name: "Заявка" }).waitFor();
  await page.getByRole("button", { name: "Принять в работу" }).click();
  const status = page.locator(".ticket-page__status");
  await status.filter({ hasText: "Заявка принята в работу" }).waitFor();

  // Finishing without a report fails; the success line goes with it.
  await page.getByRole("button", { name: "Закрыть заявку" }).click();
  await page.getByText("Для завершения нужен отчет о работе или вложение.").waitFor();
  assert.equal(await status.count(), 0);
  assert.equal(await page.getByText("Действие не выполнено").count(), 1);

  // History: search, open a ticket, come back by the page's link; the search is still there.
  await page.goto("/cabinet/tickets/history/");
  await page.waitForFunction(() => document.title === "История заявок — Кабинет");
  const search = page.getByRole("searchbox", { name: "Поиск по истории" });
  await search.fill("освещение");
  await cards(page).first().waitFor();
  assert.equal(await cards(page).count(), 1);
  await cards(page).first().press("Enter");
  await page.getByRole("link", { name: "Назад к списку: История заявок" }).click();
  await page.getByRole("heading", { name: "История заявок" }).waitFor();
  assert.equal(await search.inputValue(), "освещение");
  assert.equal(await cards(page).count(), 1);
  await page.close();
});

test("back from a ticket, a long list is where it was scrolled to", async () => {
  const { page, token } = await signedInPage(s, "admin");
  const known = (await serverTickets(token)).find((t) => t.objectId);
  for (let i = 0; i < 24; i++) {
    const id = crypto.randomUUID();
    const made = await fetch(`${s.server.apiUrl}/tickets`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json", "Idempotency-Key": id },
      body: JSON.stringify({
        id,
        objectId: known.objectId,
        objectName: known.objectName,
        ticketType: "emergency",
        description: `Прокрутка ${i}`,
      }),
    });
    assert.equal(made.status, 201);
  }
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto("/cabinet/tickets/");
  const list = page.locator(".ticket-lists__list");
  await cards(page).first().waitFor();
  await list.evaluate((el) => {
    el.scrollTop = 1500;
    el.dispatchEvent(new Event("scroll"));
  });
  // The windowed list settles its measured rows first.
  await page.waitForTimeout(300);
  const left = await list.evaluate((el) => el.scrollTop);
  assert.ok(left > 1000, `scrolled to ${left}`);
  // The first card wholly in view (the windowed list also draws a few above and below).
  const opened = await list.evaluate((el) => {
    const top = el.getBoundingClientRect().top;
    const row = [...el.querySelectorAll(".ticket-row")].find((r) => r.getBoundingClientRect().top >= top);
    return row.getAttribute("data-ticket-id");
  });
  const visible = page.locator(`.ticket-row[data-ticket-id="${opened}"]`);
  await visible.locator(".ticket-row__description").click();
  await page.locator(`.ticket-page[data-ticket-id="${opened}"]`).waitFor();
  await page.getByRole("link", { name: "Назад к списку: Заявки" }).click();
  await cards(page).first().waitFor();
  // Rows above the view are measured afresh, so the place may shift by a part of a card; the
  // ticket opened stays in view.
  await page.waitForFunction((at) => {
    const el = document.querySelector(".ticket-lists__list");
    return el && Math.abs(el.scrollTop - at) < 156;
  }, left);
  const row = page.locator(`.ticket-row[data-ticket-id="${opened}"]`);
  await row.waitFor();
  const [box, frame] = [await row.boundingBox(), await list.boundingBox()];
  assert.ok(box.y >= frame.y - box.height && box.y <= frame.y + frame.height, "the opened ticket is in view");
  await page.close();
});

test("a description over the limit is counted and refused by the form and by the server", async () => {
  const { page, token } = await signedInPage(s, "dispatcher");
  await page.goto("/cabinet/tickets/create/");
  const form = page.getByRole("form", { name: "Новая заявка" });
  await form.getByRole("combobox", { name: "Объект" }).click();
  await page.locator(".ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option").first().click();
  await form.getByText("Неисправность", { exact: true }).click();
  await form.getByRole("textbox", { name: "Описание" }).fill("ж".repeat(5001));
  await form.getByText("5001 / 5000").waitFor();
  await form.getByRole("button", { name: "Создать заявку" }).click();
  await form.getByText("Поле «Описание» длиннее 5000 символов. Сократите текст.").waitFor();
  assert.equal(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes("outbox")).length), 0);

  const known = (await serverTickets(token)).find((t) => t.objectId);
  const id = crypto.randomUUID();
  const refused = await fetch(`${s.server.apiUrl}/tickets`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json", "Idempotency-Key": id },
    body: JSON.stringify({
      id,
      objectId: known.objectId,
      objectName: known.objectName,
      ticketType: "emergency",
      description: "ж".repeat(5001),
    }),
  });
  assert.equal(refused.status, 422);
  assert.equal((await refused.json()).message, "Поле «Описание» длиннее 5000 символов. Сократите текст.");
  await page.close();
});

// A 1×1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

test("a photo attached on the page is stored as a ticket file and offered for the report", async () => {
  const { page, token } = await signedInPage(s, "manager");
  const done = (await serverTickets(token)).find((t) => t.status === "completed");
  await page.goto(`/cabinet/tickets/view/?id=${done.id}`);
  await page.getByRole("region", { name: "Заявка" }).waitFor();
  await page.getByLabel("Вложения").setInputFiles({ name: "кабина.png", mimeType: "image/png", buffer: PNG });
  await page.getByText("Файлов: 1").waitFor();
  await page.getByRole("button", { name: "Добавить в отчет" }).click();
  await page.locator(".ticket-page__status").filter({ hasText: "Вложения добавлены в отчет" }).waitFor();

  const stored = (await api(token, "GET", `/tickets/${done.id}`)).body.completionReportMediaUrls;
  const photo = stored.find((ref) => /^[^/]+\/ticket-files\/[^/]+\.png$/.test(ref));
  assert.ok(photo, `a ticket file key among ${JSON.stringify(stored)}`);
  assert.equal((await fetch(`${s.server.apiUrl}/files/${photo}`, { headers: { Authorization: `Bearer ${token}` } })).status, 200);

  await page.getByRole("button", { name: "Отчет для УК" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("checkbox").first().waitFor();
  assert.ok((await dialog.getByRole("checkbox").count()) >= 1);
  await page.close();
});

test("after an offline restart the ticket page draws from the device under the remembered rights", async () => {
  const context = await s.browser.newContext({ baseURL: s.server.baseUrl, locale: "ru-RU" });
  const { page, token } = await signedInPage(s, "dispatcher", { context });
  const ticket = (await serverTickets(token)).find((t) => t.status === "in_progress");
  await page.goto("/cabinet/tickets/");
  await cards(page).first().waitFor();
  // Let the device copy of the list be written.
  await page.waitForTimeout(3500);
  await page.goto(`/cabinet/tickets/view/?id=${ticket.id}`);
  await page.getByRole("region", { name: "Заявка" }).waitFor();

  await context.route("**/api/v1/**", (route) => route.abort("internetdisconnected"));
  await context.routeWebSocket(/\/ws/, (ws) => ws.close());
  await page.reload();
  await page.getByRole("region", { name: "Заявка" }).waitFor({ timeout: 15_000 });
  await page.getByText(ticket.description).first().waitFor();
  // The ticket's tab draws; only the home tab (not drawn from the device) still waits.
  const panel = page.locator('[role="tabpanel"]:visible');
  assert.equal(await panel.getByText("Загрузка доступа…").count(), 0);
  await context.close();
});

test("the compact list shows one line per ticket and stays compact after a reload", async () => {
  const { page } = await signedInPage(s, "dispatcher");
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto("/cabinet/tickets/");
  await cards(page).first().waitFor();
  await page.locator(".ticket-lists__density").getByText("Строки", { exact: true }).click();
  const lines = page.locator(".ticket-lists__list .ticket-line");
  await lines.first().waitFor();
  const count = await lines.count();
  assert.ok(count >= 4, `lines shown: ${count}`);
  const heights = await lines.evaluateAll((els) => els.map((el) => el.getBoundingClientRect().height));
  assert.ok(Math.max(...heights) <= 48, `line heights ${heights}`);
  await page.reload();
  await lines.first().waitFor();
  assert.equal(await page.locator(".ticket-lists__list .ticket-card").count(), 0);
  // The whole line opens its ticket.
  await lines.first().locator(".ticket-line__place").click();
  await page.getByRole("region", { name: "Заявка" }).waitFor();
  await page.close();
});

test("the demo's proposed tab has work under its own window title", async () => {
  const { page } = await signedInPage(s, "dispatcher");
  await page.goto("/cabinet/tickets/proposed/");
  await page.waitForFunction(() => document.title === "Предложенные заявки — Кабинет");
  await cards(page).first().waitFor();
  assert.ok((await cards(page).count()) >= 2);
  await cards(page).filter({ hasText: "Без объекта" }).first().waitFor();
  await page.close();
});
