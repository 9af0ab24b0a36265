// Ticket lists in Chromium against the local server: a ticket created from the dialog over
// another section is found by search on the active list; three tickets deleted and restored
// with "Отменить" stay on the server; deleted again and left to commit, they are gone.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

async function openCabinetAs(login, path) {
  const { page, token } = await signedInPage(s, login);
  await page.goto(path);
  return { page, token };
}

async function serverTicketIds(token) {
  const response = await fetch(`${s.server.apiUrl}/tickets/sync`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(response.status, 200);
  return new Set((await response.json()).tickets.map((t) => t.id));
}

const cards = (page) => page.locator(".ticket-lists__list .ticket-row");

test("create from the dialog elsewhere, find by search, delete three with undo, then for real", async () => {
  const { page, token } = await openCabinetAs("admin", "/cabinet/objects/");
  const description = `Проверка списков ${Date.now()}`;

  // The sidebar's "Создать заявку" opens the dialog over the objects section.
  await page.getByRole("navigation", { name: "Разделы кабинета" }).getByRole("link", { name: "Заявки" }).waitFor();
  await page.getByRole("button", { name: "Создать заявку" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Новая заявка" });
  await dialog.waitFor();
  await dialog.getByRole("combobox", { name: "Объект" }).click();
  await page.locator(".ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option").first().click();
  await dialog.getByText("Застревание", { exact: true }).click();
  const time = dialog.getByPlaceholder("ЧЧ:ММ");
  await time.pressSequentially("930");
  assert.equal(await time.inputValue(), "09:30");
  await dialog.getByRole("textbox", { name: "Описание" }).fill(description);
  await dialog.getByRole("button", { name: "Создать заявку" }).click();
  await dialog.waitFor({ state: "hidden" });
  await page.getByText("Заявка ожидает отправки").waitFor();

  // The active list finds it by search once the server has given it a number.
  await page.getByRole("navigation", { name: "Разделы кабинета" }).getByRole("link", { name: "Заявки" }).click();
  const search = page.getByRole("searchbox", { name: "Поиск по заявкам" });
  await search.fill(description.toUpperCase());
  await assert.doesNotReject(() => cards(page).first().getByText(/^№ \d+$/).waitFor({ timeout: 15_000 }));
  assert.equal(await cards(page).count(), 1);
  assert.match(await cards(page).first().textContent(), new RegExp(description));
  await search.fill("");

  // Three tickets deleted and restored within five seconds: nothing leaves the server.
  await cards(page).nth(2).waitFor();
  const ids = [];
  for (let i = 0; i < 3; i++) {
    const card = cards(page).nth(i);
    ids.push(await card.getAttribute("data-ticket-id"));
    await card.getByRole("checkbox").check();
  }
  const selection = page.getByRole("toolbar", { name: "Выбранные заявки" });
  await selection.getByText("Выбрано: 3").waitFor();
  await selection.getByRole("button", { name: "Удалить" }).click();
  const confirm = page.getByRole("dialog").filter({ hasText: "Удалить выбранные заявки: 3?" });
  await confirm.getByRole("button", { name: "Удалить" }).click();
  await page.getByRole("status").filter({ hasText: "Удалено: 3" }).waitFor();
  for (const id of ids) assert.equal(await page.locator(`.ticket-row[data-ticket-id="${id}"]`).count(), 0);
  await page.getByRole("button", { name: "Отменить" }).click();
  for (const id of ids) await page.locator(`.ticket-row[data-ticket-id="${id}"]`).waitFor();
  await page.waitForTimeout(5_500);
  const kept = await serverTicketIds(token);
  for (const id of ids) assert.ok(kept.has(id), `ticket ${id} is still on the server`);

  // Deleted again and left alone for five seconds: the server drops them and the list stays without them.
  for (const id of ids) await page.locator(`.ticket-row[data-ticket-id="${id}"]`).getByRole("checkbox").check();
  await selection.getByRole("button", { name: "Удалить" }).click();
  await confirm.getByRole("button", { name: "Удалить" }).click();
  await page.getByRole("status").filter({ hasText: "Удалено: 3" }).waitFor();
  await page.getByRole("status").filter({ hasText: "Удалено: 3" }).waitFor({ state: "detached", timeout: 8_000 });
  for (let i = 0; i < 50; i++) {
    const left = await serverTicketIds(token);
    if (ids.every((id) => !left.has(id))) break;
    await page.waitForTimeout(100);
  }
  const left = await serverTicketIds(token);
  for (const id of ids) assert.ok(!left.has(id), `ticket ${id} was deleted on the server`);
  await page.waitForTimeout(500);
  for (const id of ids) assert.equal(await page.locator(`.ticket-row[data-ticket-id="${id}"]`).count(), 0);
  assert.equal(await page.getByText("Не удалось удалить заявки.").count(), 0);
});
