// "Приватность" in Chromium: linking Yandex ID through the local provider stand-in comes back to
// the privacy page, which finishes the link; signing in with it then works until it is unlinked.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { savedAccounts, signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

async function providerSignIn(page, subject) {
  await page.goto("/login/");
  await page.getByRole("button", { name: "Яндекс ID" }).click();
  await page.getByRole("heading", { name: "Локальный Яндекс ID" }).waitFor();
  await page.getByLabel("Логин Яндекс ID").fill(subject);
  await page.getByRole("button", { name: "Разрешить" }).click();
}

test("a dispatcher links Yandex ID on the privacy page, signs in with it, and unlinks it", async () => {
  const { page, token } = await signedInPage(s, "dispatcher");
  await page.goto("/cabinet/privacy/");
  const identities = page.getByRole("list", { name: "Связанные аккаунты" });
  await identities.getByText("Не связан").waitFor();

  await identities.getByRole("button", { name: "Связать" }).click();
  await page.getByRole("heading", { name: "Локальный Яндекс ID" }).waitFor();
  assert.match(new URL(page.url()).searchParams.get("state"), /^w\./);
  await page.getByLabel("Логин Яндекс ID").fill("dispatcher.yandex");
  await page.getByRole("button", { name: "Разрешить" }).click();

  // Back through the sign-in page onto the privacy page, which finishes the link.
  await page.getByText("Яндекс ID связан с аккаунтом. Теперь через него можно входить в кабинет.").waitFor();
  await identities.getByText(/^Связан с \d\d\.\d\d\.\d{4}$/).waitFor();
  await page.waitForURL((url) => url.pathname === "/cabinet/privacy/" && url.search === "");
  assert.equal(await page.evaluate(() => sessionStorage.getItem("orvex-yandex-web")), null);
  const stored = await (
    await fetch(`${s.server.apiUrl}/users/me/identities`, { headers: { Authorization: `Bearer ${token}` } })
  ).json();
  assert.deepEqual(
    stored.identities.map((i) => i.provider),
    ["yandex"],
  );

  // The linked identity signs the dispatcher in on a fresh device.
  const other = await s.newPage();
  await providerSignIn(other, "dispatcher.yandex");
  await other.waitForURL(/\/cabinet\/$/);
  assert.equal((await savedAccounts(other)).sessions[0].user.login, "dispatcher");

  // Unlinked, it signs nobody in.
  await identities.getByRole("button", { name: "Отвязать" }).click();
  const confirm = page.getByRole("dialog", { name: "Отвязать Яндекс ID?" });
  await confirm.getByRole("button", { name: "Отвязать" }).click();
  await page.getByText("Яндекс ID отвязан от аккаунта.").waitFor();
  await identities.getByText("Не связан").waitFor();
  const third = await s.newPage();
  await providerSignIn(third, "dispatcher.yandex");
  await third.getByRole("alert").waitFor();
  assert.equal(new URL(third.url()).pathname, "/login/");
  assert.equal(await savedAccounts(third), null);
});
