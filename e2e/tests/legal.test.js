// The site's root and its legal pages in Chromium: "/" leads into the cabinet, the legal pages
// show the documents the server names, and the consent dialog's link opens the privacy policy.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { codeOf, signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

test("the site's root leads to the cabinet, and on to the sign-in page without a session", async () => {
  const visitor = await s.newPage();
  await visitor.goto("/");
  // Two redirects in a row: the middle page's load is cut short by design, so wait for the
  // address to be committed rather than for a load.
  await visitor.waitForURL((url) => url.pathname === "/login/", { waitUntil: "commit" });
  assert.equal(new URL(visitor.url()).searchParams.get("next"), "/cabinet/");

  const { page } = await signedInPage(s, "dispatcher");
  await page.goto("/");
  await page.waitForURL((url) => url.pathname === "/cabinet/", { waitUntil: "commit" });
  await page.getByRole("navigation", { name: "Разделы кабинета" }).waitFor();
});

test("the legal pages show the documents that the consent names", async () => {
  const { token } = await signedInPage(s, "viewer");
  const consent = await (
    await fetch(`${s.server.apiUrl}/company/consent`, { headers: { Authorization: `Bearer ${token}` } })
  ).json();
  const named = Object.fromEntries(consent.documents.map((d) => [d.url, d.title]));
  assert.deepEqual(Object.keys(named).sort(), ["/legal/privacy/", "/legal/terms/"]);

  const page = await s.newPage();
  await page.goto("/legal/terms/");
  await page.getByRole("heading", { level: 1, name: named["/legal/terms/"] }).waitFor();
  await page.getByText(/^Редакция 1\.0 от \d\d\.\d\d\.\d{4}$/).waitFor();
  assert.equal(await page.title(), `${named["/legal/terms/"]} — Orvex`);
  await page.getByRole("navigation", { name: "Другие документы" }).getByRole("link").click();
  await page.waitForURL((url) => url.pathname === "/legal/privacy/");
  await page.getByRole("heading", { level: 1, name: named["/legal/privacy/"] }).waitFor();
  await page.getByText(/152-ФЗ/).waitFor();
});

test("a newcomer's consent dialog links the privacy policy, and accepting it opens the cabinet", async () => {
  const { token } = await s.server.control.call("GET", "/signin/team-link?company=demo");
  const page = await s.newPage();
  await page.goto(`/join/#token=${encodeURIComponent(token)}`);
  await page.getByLabel("Имя и фамилия").fill("Смирнова Ольга");
  await page.getByLabel("Почта").fill("smirnova@mail.ru");
  await page.getByRole("button", { name: "Получить код" }).click();
  await page.getByLabel("Код из письма").fill(codeOf(await s.server.control.lastMail("smirnova@mail.ru")));
  await page.getByRole("button", { name: "Войти" }).click();

  const dialog = page.getByRole("dialog", { name: "Согласие на обработку данных" });
  await dialog.waitFor();
  const [policy] = await Promise.all([
    page.waitForEvent("popup"),
    dialog.getByRole("link", { name: "Политика обработки данных" }).click(),
  ]);
  await policy.getByRole("heading", { level: 1, name: "Политика обработки персональных данных" }).waitFor();
  assert.equal(new URL(policy.url()).pathname, "/legal/privacy/");

  await dialog.getByRole("button", { name: "Принять и продолжить" }).click();
  await dialog.waitFor({ state: "hidden" });
  await page.getByRole("navigation", { name: "Разделы кабинета" }).waitFor();
});
