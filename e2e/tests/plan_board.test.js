// The month plan board in Chromium against the local server: a planner picks a day cell, opens a
// visit, moves it to another working day and hands it to an engineer; a move into the past is
// refused by the server and nothing moves; an engineer sees only his own visits and no board.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "../lib/harness.js";
import { pinnedPage } from "../lib/clock.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

// Wednesday, June 10, 2026, noon in Moscow.
const NOW = "2026-06-10T09:00:00.000Z";
const WEEKDAYS = ["вс", "пн", "вт", "ср", "чт", "пт", "сб"];

/** "ср, 17 июн" of a June 2026 date. */
function juneLabel(date) {
  const d = new Date(`${date}T12:00:00Z`);
  return `${WEEKDAYS[d.getUTCDay()]}, ${d.getUTCDate()} июн`;
}

async function api(token, method, path, body) {
  const response = await fetch(`${s.server.apiUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

const visitsOf = async (token) => (await api(token, "GET", "/maintenance/visits?period=2026-06")).body.visits;

test("a planner moves a visit to another day and hands it to an engineer", async () => {
  const { page, token, context } = await pinnedPage(s, "admin", NOW);
  try {
    // The demo house without an engineer: two lifts on one day.
    const visit = (await visitsOf(token)).find((v) => v.mechanicId === "");
    assert.ok(visit, "a visit without engineer");
    const lifts = new Set(visit.works.map((w) => w.assetId));
    assert.equal(lifts.size, 2);
    const target = visit.date === "2026-06-17" ? "2026-06-18" : "2026-06-17";

    await page.goto("/cabinet/work/setup/");
    await page.getByRole("navigation", { name: "Раздел «Журналы»" }).getByRole("link", { name: "План ТО" }).click();
    await page.waitForURL(/\/cabinet\/work\/plan\/$/);
    await page.getByRole("heading", { name: "Июнь 2026" }).waitFor();
    await page.getByText("Без механика: 2 лифта", { exact: false }).waitFor();

    // The day cell of the house's visit, then the visit itself.
    await page.getByRole("button", { name: `${juneLabel(visit.date)} · Без механика · 2 лифта` }).click();
    await page.getByRole("heading", { name: `${juneLabel(visit.date)} · Без механика` }).waitFor();
    await page.getByRole("button", { name: new RegExp(visit.objectTitle) }).click();
    await page.getByText("Действие относится к этому выезду: 2 лифта", { exact: false }).waitFor();
    await page.getByRole("button", { name: "Перенести", exact: true }).click();

    const move = page.getByRole("dialog", { name: "Перенести выезд" });
    await move.getByText(`${visit.objectTitle}. 2 лифта с незакрытыми работами. Периоды работ: Июнь 2026.`, { exact: false }).waitFor();
    // Yesterday is refused on the screen, before any request.
    await move.getByLabel("Новый день").fill("2026-06-09");
    await move.getByRole("button", { name: `Перенести на ${juneLabel("2026-06-09")}` }).click();
    await move.getByText("Перенос только вперед — не раньше сегодня.").waitFor();
    await move.getByLabel("Новый день").fill(target);
    await move.getByRole("button", { name: `Перенести на ${juneLabel(target)}` }).click();
    await page.getByText(`Перенесены 2 лифта на ${juneLabel(target)}`, { exact: true }).waitFor();

    // The visit is in the new day's column now.
    const cell = page.getByRole("button", { name: `${juneLabel(target)} · Без механика · 2 лифта` });
    await cell.click();
    await page.getByText("Перенесено", { exact: true }).waitFor();
    const moved = (await visitsOf(token)).find((v) => v.objectId === visit.objectId);
    assert.equal(moved.date, target);
    assert.ok(moved.works.every((w) => w.shifted));

    // Handing it over keeps the day and names the engineer.
    await page.getByRole("button", { name: new RegExp(visit.objectTitle) }).click();
    await page.getByRole("button", { name: "Передать механику" }).click();
    const hand = page.getByRole("dialog", { name: "Передать механику" });
    await hand.getByText(`День выезда: ${juneLabel(target)}. День останется прежним.`, { exact: false }).waitFor();
    await hand.getByRole("combobox", { name: "Механик" }).click();
    await page.locator('.ant-select-dropdown:visible .ant-select-item-option[title="Кузнецов Иван Сергеевич"]').click();
    await hand.getByRole("button", { name: "Передать" }).click();
    await page.getByText("Выезд передан: Кузнецов Иван Сергеевич", { exact: true }).waitFor();
    await page.getByRole("button", { name: new RegExp(`^${juneLabel(target)} · Кузнецов Иван Сергеевич · `) }).waitFor();
    const handed = (await visitsOf(token)).find((v) => v.objectId === visit.objectId);
    assert.equal(handed.date, target);
    assert.equal(handed.mechanicName, "Кузнецов Иван Сергеевич");

    // Laying the month out keeps the manual move and the hand-over.
    await page.getByText("Даты выездов по правилам циклов ТО").waitFor();
    await page.getByRole("button", { name: "Составить план" }).click();
    const build = page.getByRole("dialog", { name: "Составить план: Июнь 2026?" });
    await build.getByText("Норма: 2 лифта в день на механика.", { exact: false }).waitFor();
    await build.getByRole("button", { name: "Составить" }).click();
    await page.getByText("План составлен", { exact: true }).waitFor();
    await page.getByText("Выезды распределены по рабочим дням").waitFor();
    const kept = (await visitsOf(token)).find((v) => v.objectId === visit.objectId);
    assert.deepEqual([kept.date, kept.mechanicName], [target, "Кузнецов Иван Сергеевич"]);
  } finally {
    await context.close();
  }
});

test("a move into the past is refused and nothing moves; an engineer sees only his own visits", async () => {
  const { page, token, context } = await pinnedPage(s, "engineer", NOW);
  try {
    const admin = await pinnedPage(s, "admin", NOW);
    try {
      const before = await visitsOf(admin.token);
      const visit = before[0];
      const refused = await api(admin.token, "POST", "/maintenance/schedule/shift", {
        period: "2026-06",
        scope: { assetIds: [visit.works[0].assetId] },
        shiftedTo: "2026-06-09",
      });
      assert.equal(refused.status, 400);
      assert.match(refused.body.error, /not before today/);
      assert.deepEqual(await visitsOf(admin.token), before);
    } finally {
      await admin.context.close();
    }
    // The engineer's own visits only, and no board.
    const own = await api(token, "GET", "/maintenance/visits?period=2026-06");
    assert.equal(own.status, 200);
    assert.ok(own.body.visits.length > 0);
    assert.equal(new Set(own.body.visits.map((v) => v.mechanicId)).size, 1);
    assert.notEqual(own.body.visits[0].mechanicId, "");
    const other = await api(token, "GET", "/maintenance/visits?period=2026-06&unassigned=true");
    assert.equal(other.status, 403);
    await page.goto("/cabinet/maintenance/plan/");
    await page.getByText("Недостаточно прав").waitFor();
    await page.getByText("Нет доступа в планирование ТО. Доступ выдает администратор компании.").waitFor();
  } finally {
    await context.close();
  }
});
