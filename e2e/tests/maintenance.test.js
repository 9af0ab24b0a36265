// The maintenance plan in Chromium against the local server: a planner sets a house's annual
// month on the setup screen, pins an engineer, builds the plan, and the schedule puts the house's
// lifts on working days; a bad setting is refused and changes nothing.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "../lib/harness.js";
import { pinnedPage } from "../lib/clock.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

// Wednesday, June 10, 2026, noon in Moscow; June 12 is a public holiday.
const NOW = "2026-06-10T09:00:00.000Z";

async function api(token, method, path, body) {
  const response = await fetch(`${s.server.apiUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

async function pick(page, comboboxName, option) {
  await page.getByRole("combobox", { name: comboboxName }).click();
  await page.locator(`.ant-select-dropdown:visible .ant-select-item-option[title="${option}"]`).click();
}

test("a planner sets a house's month, pins an engineer and builds the plan", async () => {
  const { page, token, context } = await pinnedPage(s, "admin", NOW);
  try {
    const objects = (await api(token, "GET", "/objects")).body;
    const house = objects.find((o) => o.title === "Кирова, 5");
    assert.ok(house, "the demo house without a cycle");
    const before = (await api(token, "GET", "/maintenance/schedule?period=2026-06&produces=maintenance")).body;
    assert.equal(before.occurrences.filter((o) => o.objectId === house.id).length, 0);

    // The norm is saved at once; June 2026 has 21 working days (June 12 is a holiday).
    await page.goto("/cabinet/work/setup/?step=norm");
    await page.getByText("В июне 21 рабочий день — до 42 лифтов на механика").waitFor();
    await pick(page, "Лифтов в день на механика", "3");
    await page.getByText("Настройка сохранена", { exact: true }).waitFor();
    await page.getByText("В июне 21 рабочий день — до 63 лифтов на механика").waitFor();
    assert.equal((await api(token, "GET", "/maintenance/plan/settings")).body.liftsPerDay, 3);

    await page.goto("/cabinet/work/setup/?step=cycles");
    await page.getByRole("heading", { name: "Циклы ТО" }).waitFor();
    await page.getByText("1 лифт в 1 доме еще без цикла — они не попадают в план").waitFor();
    await pick(page, "Месяц ТО-12: Кирова, 5", "Март");
    const dialog = page.getByRole("dialog", { name: "ТО-12 — март?" });
    await dialog.getByText("Кирова, 5: 1 лифт получат этот месяц ТО-12. Прошлые месяцы останутся как есть.").waitFor();
    await dialog.getByRole("button", { name: "Установить" }).click();
    await page.getByText("Месяц ТО-12 установлен", { exact: true }).waitFor();
    await page.getByText("У всех домов есть цикл ТО").waitFor();

    await page.getByRole("button", { name: "Далее: Кто обслуживает" }).click();
    await page.waitForURL(/step=houses/);
    await page.getByRole("heading", { name: "Без механика" }).waitFor();
    await pick(page, "Механик дома: Коммунистический, 10", "Кузнецов Иван Сергеевич");
    await page.getByText("У каждого дома есть механик").waitFor();
    await page.getByText("Назначения сохраняются сразу.").waitFor();

    await page.getByRole("button", { name: "Составить план" }).click();
    const confirm = page.getByRole("dialog").filter({ hasText: "Составить план?" });
    await confirm.getByText("Выезды будут распределены по рабочим дням: Июнь 2026, Июль 2026.", { exact: false }).waitFor();
    await confirm.getByRole("button", { name: "Составить" }).click();
    await page.getByText("План составлен", { exact: true }).waitFor();

    const settings = (await api(token, "GET", "/maintenance/plan/settings")).body;
    assert.equal(settings.configured, true);
    assert.deepEqual(
      settings.months.map((m) => m.period),
      ["2026-06", "2026-07"],
    );
    const schedule = (await api(token, "GET", "/maintenance/schedule?period=2026-06&produces=maintenance")).body;
    const lifts = schedule.occurrences.filter((o) => o.objectId === house.id);
    assert.equal(lifts.length, 1);
    assert.equal(lifts[0].planName, "ТО-3"); // three months after the March service
    for (const o of schedule.occurrences) {
      const day = new Date(`${o.date}T12:00:00Z`).getUTCDay();
      assert.ok(o.date >= "2026-06-10", `${o.date} is not in the past`);
      assert.ok(day !== 0 && day !== 6, `${o.date} is a working weekday`);
      assert.notEqual(o.date, "2026-06-12", "not on the holiday");
    }
    const assignment = (await api(token, "GET", `/maintenance/assignment?objectIds=${objects.map((o) => o.id).join(",")}`)).body;
    assert.ok(assignment.objects.every((row) => row.mechanic !== null));
  } finally {
    await context.close();
  }
});

test("a setting without working days is refused and nothing changes", async () => {
  const { token, context } = await pinnedPage(s, "admin", NOW);
  try {
    const before = (await api(token, "GET", "/maintenance/plan/settings")).body;
    const refused = await api(token, "PUT", "/maintenance/plan/settings", { workdays: [] });
    assert.equal(refused.status, 400);
    assert.match(refused.body.error, /workdays/);
    assert.equal(refused.body.message, "Выберите хотя бы один рабочий день");
    const after = (await api(token, "GET", "/maintenance/plan/settings")).body;
    assert.deepEqual(after.workdays, before.workdays);
  } finally {
    await context.close();
  }
});
