// The visits screen "Работа" in Chromium against the local server: an engineer opens his overdue
// visit of two lifts, is stopped by a defects result without a description, closes the visit with
// a photo while the first answer is lost on the way back, and finds the visit done with the
// journal rows it produced; the server holds exactly one completed record and one done
// inspection per lift.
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
const juneLabel = (date) => {
  const d = new Date(`${date}T12:00:00Z`);
  return `${WEEKDAYS[d.getUTCDay()]}, ${d.getUTCDate()} июн`;
};
// A 1×1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

async function api(token, method, path, body) {
  const response = await fetch(`${s.server.apiUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

test("an engineer closes a visit of two lifts in one step, once, although the first answer is lost", async () => {
  // The demo house without an engineer goes to the engineer for this flow.
  const admin = await pinnedPage(s, "admin", NOW);
  const { page, token, userId, context } = await pinnedPage(s, "engineer", NOW);
  try {
    const free = (await api(admin.token, "GET", "/maintenance/visits?period=2026-06")).body.visits.find(
      (v) => v.mechanicId === "",
    );
    assert.ok(free, "a visit without engineer");
    // The screen is open before the house is his: the visit arrives through the change notice.
    await page.goto("/cabinet/work/?month=2026-13&view=x");
    const list = page.getByRole("region", { name: "Список выездов" });
    await list.getByRole("tab", { name: /Просрочено/, selected: true }).waitFor();
    await page.evaluate(() => {
      window.__sameDocument = true;
    });
    const pinned = await api(admin.token, "PUT", `/maintenance/assignment/objects/${free.objectId}`, {
      mechanicId: String(userId),
    });
    assert.equal(pinned.status, 200, JSON.stringify(pinned.body));
    const visit = (await api(token, "GET", "/maintenance/visits?period=2026-06")).body.visits.find(
      (v) => v.objectId === free.objectId,
    );
    const lifts = [...new Set(visit.works.map((w) => w.assetId))];
    assert.equal(lifts.length, 2);
    assert.ok(visit.date < "2026-06-10", "the visit is overdue");
    const labels = lifts.map((id) => {
      const w = visit.works.find((x) => x.assetId === id);
      return `${w.liftLocation} · №${w.liftNumber}`;
    });

    await list.getByRole("link", { name: `Выезд: ${visit.objectTitle}, ${juneLabel(visit.date)}` }).click();
    assert.equal(await page.evaluate(() => window.__sameDocument), true);
    const detail = page.getByRole("complementary", { name: "Детали выезда" });
    await detail.getByRole("heading", { name: visit.objectTitle }).waitFor();
    await detail.getByText("Записи появятся после выполнения работ.").waitFor();
    await detail.getByRole("button", { name: "Выполнено" }).click();

    const dialog = page.getByRole("dialog", { name: visit.objectTitle });
    await dialog.getByRole("button", { name: "Выполнено · 2 лифта" }).waitFor();
    const result = (label) => dialog.getByRole("group", { name: `Результат осмотра: ${label}` });
    await result(labels[0]).getByText("Осмотр проведен, замечаний нет").click();
    await result(labels[1]).getByText("Осмотр проведен, есть неисправности").click();

    let sent = 0;
    page.on("request", (r) => {
      if (r.url().includes("/maintenance/visits/complete")) sent += 1;
    });
    // A defects result without text is stopped before any request.
    await dialog.getByRole("button", { name: "Выполнено · 2 лифта" }).click();
    await dialog
      .getByText("Укажите результат осмотра каждого выбранного лифта. Для неисправностей нужно описание.")
      .waitFor();
    assert.equal(sent, 0);
    await dialog.getByLabel(`Неисправности: ${labels[1]}`).fill("Скрип дверей кабины");
    await dialog.getByLabel("Что сделано").fill("Смазка направляющих, регулировка дверей");
    await dialog.locator('input[type="file"]').setInputFiles({ name: "work.png", mimeType: "image/png", buffer: PNG });
    await dialog.getByRole("img", { name: "Фото работ" }).waitFor();
    await dialog.locator("figure[aria-busy=false]").waitFor();

    // The server does the first request, but its answer never reaches the page.
    const bodies = [];
    let dropped = false;
    await page.route("**/maintenance/visits/complete", async (route) => {
      bodies.push(route.request().postData());
      if (dropped) return route.continue();
      dropped = true;
      await route.fetch();
      await route.abort("connectionreset");
    });
    await dialog.getByRole("button", { name: /Выполнено · 2 лифта/ }).click();
    await dialog.getByText("Не удалось закрыть выезд. Повторите.").waitFor();
    await dialog.getByRole("button", { name: /Выполнено · 2 лифта/ }).click();
    await page.getByText("Выезд закрыт: 2 лифта", { exact: true }).waitFor();
    assert.equal(bodies.length, 2);
    assert.equal(bodies[0], bodies[1]);
    const body = JSON.parse(bodies[0]);
    assert.deepEqual(
      body.lifts.map((l) => l.assetId),
      [...lifts].sort(),
    );
    assert.equal(body.reportMediaUrls.length, 1);

    // The visit is done now; its panel shows the maintenance rows and the inspections.
    await list.getByRole("tab", { name: /Выполнено/ }).click();
    await list.getByRole("link", { name: `Выезд: ${visit.objectTitle}, ${juneLabel(visit.date)}` }).click();
    await detail.getByText(`${juneLabel(visit.date)} · Выполнено`).waitFor();
    for (const label of labels) await detail.getByText(new RegExp(`^ТО-\\d+ · ${label}$`)).waitFor();
    for (const label of labels) await detail.getByText(`Осмотр · ${label}`, { exact: true }).waitFor();
    await detail.getByText("Замечаний нет", { exact: true }).waitFor();
    await detail.getByText("Скрип дверей кабины", { exact: true }).waitFor();
    await detail.getByText("Смазка направляющих, регулировка дверей").first().waitFor();
    assert.equal(await detail.getByRole("button", { name: "Фото работ" }).count(), 2);
    assert.equal(await detail.getByRole("button", { name: "Выполнено", exact: true }).count(), 0);

    const records = (await api(token, "GET", `/maintenance?month=2026-06&byPeriod=1&objectId=${visit.objectId}`)).body;
    const completed = records.filter((r) => r.status === "completed");
    assert.deepEqual(completed.map((r) => r.liftId).sort(), [...lifts].sort());
    assert.ok(completed.every((r) => r.reportMediaUrls.length === 1));
    const inspections = (
      await api(token, "GET", `/inspections?from=2026-06-01&to=2026-06-30&byPeriod=1&objectId=${visit.objectId}`)
    ).body.records.filter((r) => r.status === "done");
    assert.deepEqual(inspections.map((r) => r.liftId).sort(), [...lifts].sort());
    for (const r of inspections)
      assert.equal(r.maintenanceId, completed.find((m) => m.liftId === r.liftId).id, "tied to the lift's record");
    assert.deepEqual(
      inspections.map((r) => [r.hasDefects, r.result]).sort(),
      [
        [false, "Замечаний нет"],
        [true, "Скрип дверей кабины"],
      ],
    );
  } finally {
    await context.close();
    await admin.context.close();
  }
});
