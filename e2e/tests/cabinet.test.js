// The cabinet shell in Chromium against the local server: sidebars by role, guards, the rail
// and the workspace tabs.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { DEMO, signIn, signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

/** Signs in through the API and saves the session the way the sign-in screens do. */
async function openCabinetAs(login, path = "/cabinet/", chosenCompany = undefined) {
  const { page } = await signedInPage(s, login, { company: chosenCompany });
  await page.goto(path);
  return page;
}

async function sidebarLabels(page) {
  const nav = page.getByRole("navigation", { name: "Разделы кабинета" });
  // Labels show once the rights are in: "Заявки" is held by every demo role used here.
  await nav.getByRole("link", { name: "Заявки" }).waitFor();
  return nav.locator(".cabinet-nav__link").evaluateAll((links) => links.map((a) => a.getAttribute("aria-label") ?? a.textContent));
}

test("a dispatcher and an engineer see different sidebars, and the guard explains a closed section", async () => {
  // The dispatcher comes through the sign-in screen; the engineer's session is saved directly.
  const dispatcher = await s.newPage();
  await signIn(dispatcher, DEMO.dispatcher);
  const engineer = await openCabinetAs("engineer");
  const seenByDispatcher = await sidebarLabels(dispatcher);
  const seenByEngineer = await sidebarLabels(engineer);
  for (const label of ["Отчеты", "Аналитика", "Записи звонков"]) {
    assert.ok(seenByDispatcher.some((l) => l.startsWith(label)), `dispatcher sees ${label}`);
    assert.ok(!seenByEngineer.some((l) => l.startsWith(label)), `engineer does not see ${label}`);
  }
  assert.ok(seenByEngineer.some((l) => l.startsWith("Объекты")));

  await engineer.goto("/cabinet/reports/");
  await engineer.getByText("Недостаточно прав").waitFor();
  await engineer.getByText("Нет доступа в «Отчеты». Доступ выдает администратор компании.").waitFor();
});

test("Ctrl+B switches the rail and the choice survives a reload", async () => {
  const page = await openCabinetAs("dispatcher");
  const sidebar = page.locator(".cabinet-sidebar");
  await page.getByRole("navigation", { name: "Разделы кабинета" }).getByRole("link", { name: "Заявки" }).waitFor();
  // Collapsed by default.
  assert.match(await sidebar.getAttribute("class"), /cabinet-sidebar--collapsed/);
  await page.keyboard.press("Control+b");
  assert.doesNotMatch(await sidebar.getAttribute("class"), /cabinet-sidebar--collapsed/);
  await page.reload();
  await page.getByRole("navigation", { name: "Разделы кабинета" }).getByText("Заявки").waitFor();
  assert.doesNotMatch(await page.locator(".cabinet-sidebar").getAttribute("class"), /cabinet-sidebar--collapsed/);
  assert.equal(await page.evaluate(() => localStorage.getItem("cabinet.sidebar.reference-collapsed")), "0");
  await page.keyboard.press("Control+b");
  await page.reload();
  await page.getByRole("navigation", { name: "Разделы кабинета" }).getByRole("link", { name: "Заявки" }).waitFor();
  assert.match(await page.locator(".cabinet-sidebar").getAttribute("class"), /cabinet-sidebar--collapsed/);
});

test("sections open as tabs, a tab closes with Delete, and the address follows", async () => {
  const page = await openCabinetAs("admin");
  const nav = page.getByRole("navigation", { name: "Разделы кабинета" });
  await nav.getByRole("link", { name: "Заявки" }).click();
  await nav.getByRole("link", { name: "Объекты" }).click();
  const strip = page.getByRole("tablist", { name: "Открытые разделы" });
  assert.deepEqual(await strip.getByRole("tab").allTextContents(), ["Главная", "Заявки", "Объекты"]);
  assert.equal(new URL(page.url()).pathname, "/cabinet/objects/");

  await strip.getByRole("tab", { name: "Объекты" }).focus();
  await page.keyboard.press("Delete");
  assert.deepEqual(await strip.getByRole("tab").allTextContents(), ["Главная", "Заявки"]);
  assert.equal(await strip.getByRole("tab", { name: "Заявки" }).getAttribute("aria-selected"), "true");
  assert.equal(new URL(page.url()).pathname, "/cabinet/tickets/");

  // Back past the replaced entry reaches the home address, shown in the home tab.
  await page.goBack({ waitUntil: "commit" });
  await page.goBack({ waitUntil: "commit" });
  await page.waitForFunction(() => location.pathname === "/cabinet/");
  await page.waitForFunction(
    () => document.querySelector('[role="tab"][data-tab-id="home"]')?.getAttribute("aria-selected") === "true",
  );
  assert.deepEqual(await strip.getByRole("tab").allTextContents(), ["Главная", "Заявки"]);
});

test("a manager sees the company's pending join requests counted on «Команда»", async () => {
  const page = await openCabinetAs("admin");
  const team = page.getByRole("navigation", { name: "Разделы кабинета" }).getByRole("link", { name: /Команда/ });
  await team.waitFor();
  await page.keyboard.press("Control+b");
  await team.locator(".ant-badge").waitFor();
  assert.match(await team.textContent(), /Команда.*2/);
});

test("a read-only company shows its banner, disables «Создать заявку» and guards by its modules", async () => {
  await s.server.control.call("POST", "/company", { company: "demo-north", status: "read_only" });
  try {
    const page = await openCabinetAs("multi", "/cabinet/calendar/", "demo-north");
    await page.getByText("Доступ ограничен — доступны просмотр и выгрузка.").waitFor();
    const create = page.getByRole("button", { name: "Создать заявку" });
    assert.equal(await create.isDisabled(), true);
    assert.equal(await create.getAttribute("title"), "Компания доступна только для просмотра");
    // The second demo company has no shift calendar module.
    await page.getByText("Раздел «График» недоступен").waitFor();
  } finally {
    await s.server.control.call("POST", "/company", { company: "demo-north", status: "active" });
  }
});

test("with more tabs than fit the active one is scrolled into view and the strip shows it scrolls", async () => {
  const page = await openCabinetAs("admin");
  await page.setViewportSize({ width: 1024, height: 720 });
  const nav = page.getByRole("navigation", { name: "Разделы кабинета" });
  const sections = ["Объекты", "Заявки", "Ключи и доступ", "Журналы", "Документы", "Отчеты", "Аналитика", "Компания"];
  sections.push("Команда", "Автопарк", "Роли и доступ", "Записи звонков", "Администрирование");
  for (const label of sections) await nav.getByRole("link", { name: new RegExp(`^${label}`) }).click();
  const strip = page.getByRole("tablist", { name: "Открытые разделы" });
  assert.equal(await strip.getByRole("tab").count(), sections.length + 1);

  // The last one opened is active and wholly inside the strip's visible part.
  const inView = (name) =>
    page.evaluate((title) => {
      const list = document.querySelector('[role="tablist"][aria-label="Открытые разделы"]');
      const tab = [...list.querySelectorAll('[role="tab"]')].find((t) => t.textContent === title);
      const a = list.getBoundingClientRect();
      const b = tab.parentElement.getBoundingClientRect();
      return b.left >= a.left - 1 && b.right <= a.right + 1;
    }, name);
  await page.waitForFunction(() => document.querySelector('[role="tab"][aria-selected="true"]')?.textContent === "Администрирование");
  assert.equal(await inView("Администрирование"), true);
  // Hidden tabs before it: the strip says so, and its arrow scrolls back.
  const back = page.getByRole("button", { name: "Предыдущие вкладки" });
  await back.waitFor();
  assert.equal(await inView("Главная"), false);
  assert.equal(await page.getByRole("button", { name: "Следующие вкладки" }).count(), 0);

  // Choosing a hidden tab by keyboard (Home) brings it into view, and the other side now shows.
  await strip.getByRole("tab", { name: "Администрирование" }).focus();
  await page.keyboard.press("Home");
  await page.waitForFunction(() => document.querySelector('[role="tab"][aria-selected="true"]')?.textContent === "Главная");
  await page.waitForFunction(() => {
    const list = document.querySelector('[role="tablist"][aria-label="Открытые разделы"]');
    return list.scrollLeft === 0;
  });
  assert.equal(await inView("Главная"), true);
  await page.getByRole("button", { name: "Следующие вкладки" }).waitFor();
  assert.equal(await back.count(), 0);

  // The arrow moves the strip on.
  await page.getByRole("button", { name: "Следующие вкладки" }).click();
  await page.waitForFunction(() => document.querySelector('[role="tablist"][aria-label="Открытые разделы"]').scrollLeft > 0);
});
