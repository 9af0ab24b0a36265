// The register's screens in Chromium against the local server: from the catalog's "Есть
// остановки" to a house in the side panel, its stopped lift and the ticket that stops it, with
// the address replaced (never pushed); a lift move the server refuses is put back; the resident
// page switch and its link copied to the clipboard.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

async function api(token, path, options = {}) {
  const response = await fetch(`${s.server.apiUrl}${path}`, {
    ...options,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

const rows = (page) => page.locator(".catalog-row");

test("Есть остановки → a house in the panel → its stopped lift → the ticket from the alert", async () => {
  const { page } = await signedInPage(s, "admin");
  await page.goto("/cabinet/objects/");
  await rows(page).first().waitFor();
  await page.getByRole("tab", { name: /^Есть остановки 2$/ }).waitFor();
  const historyBefore = await page.evaluate(() => history.length);

  await page.getByRole("tab", { name: /^Есть остановки/ }).click();
  await page.waitForFunction(() => document.querySelectorAll(".catalog-row").length === 2);
  const house = rows(page).first();
  const objectId = await house.getAttribute("data-object-id");
  await house.click();

  const card = page.getByRole("region", { name: "Карточка объекта" });
  await card.getByText("Есть остановленные").waitFor();
  await card.getByRole("tab", { name: "Лифты" }).click();
  const lift = card.locator("[data-lift-id]").first();
  await lift.getByText("Стоит").waitFor();
  const liftId = await lift.getAttribute("data-lift-id");
  await lift.click();

  const liftCard = page.getByRole("region", { name: "Карточка лифта" });
  const alert = liftCard.getByRole("alert");
  await alert.getByText(/^Лифт стоит с \d\d\.\d\d\.\d{4} \d\d:\d\d$/).waitFor();
  const url = new URL(page.url());
  assert.equal(url.pathname, "/cabinet/objects/");
  assert.equal(url.searchParams.get("view"), "stopped");
  assert.equal(url.searchParams.get("object"), objectId);
  assert.equal(url.searchParams.get("lift"), liftId);
  assert.equal(await page.evaluate(() => history.length), historyBefore);

  const open = alert.getByRole("button", { name: /^Открыть заявку № / });
  const shortId = (await open.textContent()).replace("Открыть заявку № ", "");
  await open.click();
  await page.waitForURL(/\/cabinet\/tickets\/view\/\?id=/);
  const ticketPage = page.getByRole("region", { name: "Заявка" });
  assert.equal(await ticketPage.locator(".ticket-page__number").textContent(), `№ ${shortId}`);
  assert.match(await ticketPage.getByRole("heading", { level: 1 }).textContent(), /Застревание|Лифт не работает/);
});

test("a lift move answered 500 puts the order back and shows the server's message", async () => {
  const { page, token } = await signedInPage(s, "admin");
  const objects = (await api(token, "/objects")).body;
  const house = objects.find((o) => o.liftsCount >= 3);
  const before = (await api(token, `/objects/${house.id}/lifts`)).body.map((l) => l.id);

  let refused = 0;
  await page.route(/\/api\/v1\/objects\/[^/]+\/lifts\/order$/, async (route) => {
    refused += 1;
    await route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ message: "Сервер занят" }) });
  });
  await page.goto(`/cabinet/objects/lifts/?id=${encodeURIComponent(house.id)}`);
  const tableRows = page.locator("tr[data-lift-id]");
  await tableRows.nth(2).waitFor();
  const shown = async () => tableRows.evaluateAll((els) => els.map((el) => el.getAttribute("data-lift-id")));
  assert.deepEqual(await shown(), before);

  await tableRows.first().getByRole("button", { name: /^Ниже: / }).click();
  await page.getByRole("status").getByText("Сервер занят").waitFor();
  assert.equal(refused, 1);
  assert.deepEqual(await shown(), before);
  assert.deepEqual((await api(token, `/objects/${house.id}/lifts`)).body.map((l) => l.id), before);
});

test("the resident page switch, then Копировать: the clipboard holds the link", async () => {
  const { page, token } = await signedInPage(s, "admin");
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: s.server.baseUrl });
  const house = (await api(token, "/objects")).body[0];
  const lift = (await api(token, `/objects/${house.id}/lifts`)).body[0];
  await api(token, `/lifts/${lift.id}/public-portal`, { method: "PUT", body: JSON.stringify({ enabled: false }) });

  await page.goto(`/cabinet/objects/lift/?id=${encodeURIComponent(house.id)}&liftId=${encodeURIComponent(lift.id)}`);
  const toggle = page.getByRole("switch", { name: "Доступ по QR-коду" });
  await toggle.waitFor();
  await page.waitForFunction(() => !document.querySelector('[role="switch"]')?.hasAttribute("disabled"));
  assert.equal(await toggle.getAttribute("aria-checked"), "false");
  await toggle.click();
  const link = page.getByTestId("resident-link");
  await link.waitFor();
  const portal = (await api(token, `/lifts/${lift.id}/public-portal`)).body;
  assert.equal(portal.enabled, true);
  const expected = `${s.server.baseUrl}/l/?t=${encodeURIComponent(portal.token)}`;
  assert.equal(await link.textContent(), expected.replace(/^https?:\/\//, ""));

  await page.getByRole("button", { name: "Копировать ссылку" }).click();
  await page.getByRole("button", { name: "Копировать ссылку" }).getByText("Скопировано").waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected);
});
