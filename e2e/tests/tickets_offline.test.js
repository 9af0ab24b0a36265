// A ticket made offline through the create form: the register's lists (objects, their lifts,
// employees) were loaded once online and kept on the device; after a reload without network the
// form draws from that copy, the ticket waits in the outbox and goes to the server once, when the
// network is back.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

async function serverTickets(token) {
  const response = await fetch(`${s.server.apiUrl}/tickets/sync`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(response.status, 200);
  return (await response.json()).tickets;
}

const openOptions = (page) => page.locator(".ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option");

async function openForm(page) {
  await page.getByRole("button", { name: "Создать заявку" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Новая заявка" });
  await dialog.getByRole("combobox", { name: "Объект" }).waitFor();
  return dialog;
}

test("the create form works from the device copy offline; the ticket is sent once when back online", async () => {
  const { page, token } = await signedInPage(s, "dispatcher", { e2eHooks: true });
  const context = page.context();
  await page.goto("/cabinet/tickets/");
  await page.locator(".ticket-row").first().waitFor();

  // Once online: the form loads the register's lists, which the device keeps.
  let dialog = await openForm(page);
  await dialog.getByRole("combobox", { name: "Объект" }).click();
  const objectName = (await openOptions(page).first().textContent()).trim();
  await page.keyboard.press("Escape");
  await dialog.getByRole("button", { name: "Отмена" }).click();
  await dialog.waitFor({ state: "hidden" });
  // The ticket list's mirror is written 3 s after its last change.
  await page.waitForTimeout(3500);

  // A reload without network: the site is there, the API and the socket are not.
  await context.route("**/api/v1/**", (route) => route.abort("internetdisconnected"));
  await context.routeWebSocket(/\/ws/, (ws) => ws.close());
  await page.reload();
  await page.locator(".ticket-row").first().waitFor();

  dialog = await openForm(page);
  assert.equal(await dialog.getByText("Не удалось загрузить данные формы.").count(), 0);
  await dialog.getByRole("combobox", { name: "Объект" }).click();
  await openOptions(page).filter({ hasText: objectName }).first().click();
  await dialog.getByText("Застревание", { exact: true }).click();
  await dialog.getByPlaceholder("ЧЧ:ММ").pressSequentially("930");
  const description = `Заявка без сети ${Date.now()}`;
  await dialog.getByRole("textbox", { name: "Описание" }).fill(description);
  await dialog.getByRole("button", { name: "Создать заявку" }).click();
  await dialog.waitFor({ state: "hidden" });
  const id = await page.evaluate(
    (text) => globalThis.orvexTickets.store.state.getState().list.find((t) => t.description === text)?.id,
    description,
  );
  assert.ok(id, "the ticket is in the store");
  assert.equal((await serverTickets(token)).filter((t) => t.description === description).length, 0);

  // Back online: the outbox sends it, once.
  await context.setOffline(true);
  await context.unrouteAll({ behavior: "ignoreErrors" });
  await context.setOffline(false);
  await page.locator(`.ticket-row[data-ticket-id="${id}"]`).getByText(/^№ \d+$/).waitFor({ timeout: 15_000 });
  const stored = (await serverTickets(token)).filter((t) => t.description === description);
  assert.equal(stored.length, 1);
  assert.equal(stored[0].id, id);
  assert.ok(objectName.startsWith(stored[0].objectName), "the object chosen offline");
});
