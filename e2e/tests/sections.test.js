// Cabinet sections as chunks of their own in Chromium: the sign-in page loads no cabinet code,
// the tickets section arrives only when its screen is drawn, and a section chunk that fails to
// load shows the tab's failure while the sidebar goes on working; "Повторить" brings it back.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

const scriptsOf = (page) => {
  const scripts = [];
  page.on("request", (request) => {
    const path = new URL(request.url()).pathname;
    if (path.endsWith(".js")) scripts.push(path);
  });
  return scripts;
};

test("the sign-in page loads no cabinet code; the cabinet's home loads no section", async () => {
  const page = await s.newPage();
  const scripts = scriptsOf(page);
  await page.goto("/login/");
  await page.getByRole("button", { name: "Войти по паролю" }).waitFor();
  assert.ok(scripts.length > 0);
  assert.deepEqual(
    scripts.filter((p) => /\/(cabinetPage|cabinet-[a-z]+)-/.test(p)),
    [],
    "cabinet chunks on the sign-in page",
  );

  const { page: cabinet } = await signedInPage(s, "dispatcher");
  const loaded = scriptsOf(cabinet);
  await cabinet.goto("/cabinet/");
  await cabinet.getByRole("navigation", { name: "Разделы кабинета" }).getByRole("link", { name: "Заявки" }).waitFor();
  assert.ok(loaded.some((p) => /\/cabinetPage-/.test(p)));
  assert.deepEqual(loaded.filter((p) => /\/cabinet-tickets-/.test(p)), []);
  await cabinet
    .getByRole("navigation", { name: "Разделы кабинета" })
    .getByRole("link", { name: "Заявки" })
    .click();
  await cabinet.locator(".ticket-lists__list .ticket-row").first().waitFor();
  assert.ok(loaded.some((p) => /\/cabinet-tickets-/.test(p)));
});

test("a section chunk that fails to load shows the failure in its tab and «Повторить» recovers", async () => {
  const { page } = await signedInPage(s, "dispatcher");
  const aborted = [];
  await page.route(/\/assets\/cabinet-tickets-[^/]*\.js/, (route) => {
    aborted.push(route.request().url());
    return route.abort("connectionreset");
  });
  await page.goto("/cabinet/tickets/");
  const panel = page.getByRole("tabpanel");
  await panel.getByText("Не удалось открыть раздел.").waitFor();
  assert.ok(aborted.length >= 1, "the chunk was asked for");
  // The route table, the guards and the sidebar came with the first chunk.
  const nav = page.getByRole("navigation", { name: "Разделы кабинета" });
  await nav.getByRole("link", { name: "Объекты" }).waitFor();

  await page.unroute(/\/assets\/cabinet-tickets-[^/]*\.js/);
  await panel.getByRole("button", { name: "Повторить" }).click();
  await page.locator(".ticket-lists__list .ticket-row").first().waitFor();
  assert.equal(await page.getByText("Не удалось открыть раздел.").count(), 0);
});
