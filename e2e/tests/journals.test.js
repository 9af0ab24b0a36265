// The regulatory journals in Chromium against the local server: the hub's cards with the year's
// numbers; the lift fault journal lists closed tickets, exports its PDF (checked with pdftotext),
// refuses a period whose start is after its end without a request, and deletes two rows once the
// notice's five seconds are over.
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

async function api(token, method, path, body) {
  const response = await fetch(`${s.server.apiUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

/** A closed lift fault ticket made through the API. */
async function closedTicket(token, description) {
  const objects = (await api(token, "GET", "/objects")).body;
  const object = objects[0];
  const created = await api(token, "POST", "/tickets", {
    objectId: object.id,
    objectName: object.title,
    description,
    ticketType: "stuck",
    source: "manual",
  });
  assert.equal(created.status, 201, JSON.stringify(created.body));
  const done = await api(token, "PATCH", `/tickets/${created.body.id}`, { status: "completed" });
  assert.equal(done.status, 200, JSON.stringify(done.body));
  return done.body;
}

/** The ticket's status code once it is gone, waiting up to 5 s for a commit in flight. */
async function statusOnceGone(token, id) {
  let status = 0;
  for (let i = 0; i < 50; i++) {
    status = (await api(token, "GET", `/tickets/${id}`)).status;
    if (status === 404) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  return status;
}

test("the hub shows the journals with the year's numbers and opens the lift fault journal", async () => {
  const { page, token } = await signedInPage(s, "admin");
  await closedTicket(token, "Кабина встала между этажами");
  const summary = (await api(token, "GET", "/journals/summary")).body;
  const lift = summary.journals.find((j) => j.kind === "tickets_lift");
  assert.ok(lift.total >= 2, JSON.stringify(lift));

  await page.goto("/cabinet/journals/");
  // The journal tab set, styled as on the schedule screens even when those never loaded.
  const currentTab = () =>
    page.getByRole("navigation", { name: "Раздел «Журналы»" }).getByRole("link", { name: "Журналы", exact: true });
  const tabLine = () => currentTab().evaluate((a) => getComputedStyle(a).borderBottomColor);
  assert.equal(await currentTab().getAttribute("aria-current"), "page");
  assert.equal(await tabLine(), "rgb(0, 105, 199)");
  const card = page.getByRole("link", { name: "Неисправности лифтов" });
  await card.getByText(`${lift.total} за год`).waitFor();
  await card.getByText(/^Последняя запись \d+ \S+ \d{4}$/).waitFor();
  await card.getByRole("img", { name: "Записи за год: Неисправности лифтов" }).waitFor();
  await page.getByRole("link", { name: "Связь и СДК" }).waitFor();
  await card.click();
  await page.waitForURL(/\/cabinet\/journals\/tickets\/\?kind=lift/);
  await page.getByRole("heading", { name: /Неисправности лифтов/ }).waitFor();
  await page.getByText("Кабина встала между этажами").waitFor();
  assert.equal(await tabLine(), "rgb(0, 105, 199)");
});

test("the lift fault journal exports its PDF and refuses a reversed period without a request", async () => {
  const { page, token } = await signedInPage(s, "admin");
  const ticket = await closedTicket(token, "Не открываются двери на 3 этаже");
  const exports = [];
  page.on("request", (r) => {
    if (r.url().includes("/tickets/export")) exports.push(r.postDataJSON());
  });
  await page.goto("/cabinet/journals/tickets/?kind=lift");
  await page.getByText("Не открываются двери на 3 этаже").waitFor();
  await page.getByRole("button", { name: "Экспорт" }).click();
  const dialog = page.getByRole("dialog", { name: "Экспорт" });

  // A custom range whose start is after its end is refused in the dialog.
  await dialog.getByRole("combobox", { name: "Период" }).click();
  await page.locator('.ant-select-dropdown:visible .ant-select-item-option[title="Выбрать даты…"]').click();
  await dialog.getByLabel("С даты").fill("2026-03-02");
  await dialog.getByLabel("По дату").fill("2026-03-01");
  await dialog.getByRole("button", { name: "Экспортировать" }).click();
  await dialog.getByText("Укажите период: начало не позже конца.").waitFor();
  assert.equal(exports.length, 0);

  // This year's journal with a number downloads under the journal's file name.
  await dialog.getByRole("combobox", { name: "Период" }).click();
  await page.locator('.ant-select-dropdown:visible .ant-select-item-option[title="Этот год"]').click();
  await dialog.getByLabel("Номер журнала").fill(" 12/3 ");
  const download = page.waitForEvent("download");
  await dialog.getByRole("button", { name: "Экспортировать" }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), "Журнал регистрации неисправностей лифтов.pdf");
  await dialog.waitFor({ state: "hidden" });
  assert.equal(exports.length, 1);
  assert.equal(exports[0].kind, "lift");
  assert.equal(exports[0].journalNumber, "12/3");
  const year = new Date().getFullYear();
  assert.equal(exports[0].from, `${year}-01-01`);
  assert.equal(exports[0].to, `${year}-12-31`);
  const dir = mkdtempSync(join(tmpdir(), "orvex-journal-"));
  try {
    const path = join(dir, "journal.pdf");
    await file.saveAs(path);
    const text = execFileSync("pdftotext", [path, "-"], { encoding: "utf8" });
    assert.ok(text.includes("Журнал регистрации неисправностей лифтов"), text);
    assert.match(text, new RegExp(`(^|\\s)${ticket.shortId}(\\s|$)`));
    assert.ok(text.includes("12/3"), text);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("two rows deleted from the journal are gone on the server after the notice's five seconds", async () => {
  const { page, token } = await signedInPage(s, "admin");
  const first = await closedTicket(token, "Скрежет при движении кабины");
  const second = await closedTicket(token, "Кнопка вызова не работает");
  await page.goto("/cabinet/journals/tickets/?kind=lift");
  for (const t of [first, second]) {
    await page.getByRole("button", { name: `Действия: заявка ${t.shortId}` }).click();
    await page.locator(".ant-dropdown:visible").getByText("Удалить", { exact: true }).click();
  }
  await page.getByRole("listitem", { name: `Заявка ${second.shortId}` }).waitFor({ state: "detached" });
  assert.equal(await page.getByRole("listitem", { name: `Заявка ${first.shortId}` }).count(), 0);
  // The second deletion committed the first at once; the second waits for its notice.
  const toasts = page.getByRole("region", { name: "Уведомления" });
  await toasts.getByText("Удалено: 1").waitFor();
  assert.equal(await statusOnceGone(token, first.id), 404);
  assert.equal((await api(token, "GET", `/tickets/${second.id}`)).status, 200);
  await toasts.getByText("Удалено: 1").waitFor({ state: "detached", timeout: 8_000 });
  assert.equal(await statusOnceGone(token, second.id), 404);
});

test("a journal row opens its ticket beside the rows, and chosen rows go together", async () => {
  const { page, token } = await signedInPage(s, "admin");
  const opened = await closedTicket(token, "Лифт остановился на 5 этаже");
  const first = await closedTicket(token, "Свет в кабине мигает");
  const second = await closedTicket(token, "Дверь шахты закрывается с ударом");
  await page.goto("/cabinet/journals/tickets/?kind=lift");

  // "Открыть": the ticket page in the side panel, working there (archived from the panel).
  await page.getByRole("button", { name: `Действия: заявка ${opened.shortId}` }).click();
  await page.locator(".ant-dropdown:visible").getByText("Открыть", { exact: true }).click();
  await page.waitForURL(new RegExp(`ticket=${opened.id}`));
  const panel = page.getByRole("complementary", { name: "Детали заявки" });
  await panel.locator(".ticket-page__number", { hasText: opened.shortId }).waitFor();
  await panel.getByText("Лифт остановился на 5 этаже").waitFor();
  assert.equal(await page.getByRole("region", { name: "Записи журнала" }).count(), 1);
  await panel.getByRole("button", { name: "Архивировать" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Архивировать" }).click();
  await panel.getByText("Заявка в архиве").waitFor();
  assert.equal((await api(token, "GET", `/tickets/${opened.id}`)).body.status, "archived");
  await panel.getByRole("button", { name: "Закрыть детали заявки" }).click();
  await panel.waitFor({ state: "detached" });
  await page.getByRole("listitem", { name: `Заявка ${opened.shortId}` }).getByText("В архиве").waitFor();

  // "Выбрать": two rows ticked and deleted with one notice.
  await page.getByRole("button", { name: `Действия: заявка ${first.shortId}` }).click();
  await page.locator(".ant-dropdown:visible").getByText("Выбрать", { exact: true }).click();
  await page.getByRole("checkbox", { name: `Выбрать заявку ${second.shortId}` }).check();
  const bar = page.getByRole("toolbar", { name: "Выбранные записи" });
  await bar.getByText("Выбрано: 2").waitFor();
  await bar.getByRole("button", { name: "Удалить" }).click();
  await page.getByRole("listitem", { name: `Заявка ${first.shortId}` }).waitFor({ state: "detached" });
  assert.equal(await page.getByRole("listitem", { name: `Заявка ${second.shortId}` }).count(), 0);
  const toasts = page.getByRole("region", { name: "Уведомления" });
  await toasts.getByText("Удалено: 2").waitFor();
  await toasts.getByText("Удалено: 2").waitFor({ state: "detached", timeout: 8_000 });
  assert.equal(await statusOnceGone(token, first.id), 404);
  assert.equal(await statusOnceGone(token, second.id), 404);
  assert.equal((await api(token, "GET", `/tickets/${opened.id}`)).status, 200);
});
