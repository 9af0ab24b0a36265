// Periodic inspections in Chromium against the local server: an engineer completes an overdue
// inspection with defects and a photo; it shows under "Выполнено" as "Есть замечания"; after the
// journal's export the chief engineer voids it, the inspection screen notes the row was voided
// after the document went out, and the next PDF prints the reason. Voiding without a reason
// through the API is refused and the row stays done.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

async function api(token, method, path, body) {
  const response = await fetch(`${s.server.apiUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const type = response.headers.get("content-type") ?? "";
  if (type.includes("pdf")) return { status: response.status, bytes: Buffer.from(await response.arrayBuffer()) };
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

function pdfText(bytes) {
  const dir = mkdtempSync(join(tmpdir(), "orvex-inspections-"));
  try {
    const path = join(dir, "journal.pdf");
    writeFileSync(path, bytes);
    return execFileSync("pdftotext", [path, "-"], { encoding: "utf8" });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// A 1×1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

const pad = (n) => String(n).padStart(2, "0");

test("an overdue inspection is completed with defects, exported, then voided with its reason printed", async () => {
  const admin = await signedInPage(s, "admin");
  const lifts = (await api(admin.token, "GET", "/lifts")).body;
  const lift = lifts.find((l) => l.registrationNumber && l.location) ?? lifts[0];
  // The 10th of the month before the current one: overdue.
  const now = new Date();
  const before = new Date(now.getFullYear(), now.getMonth() - 1, 10);
  const plannedDate = `${before.getFullYear()}-${pad(before.getMonth() + 1)}-10`;
  const filterPeriod = `${before.getFullYear()}-${before.getMonth()}`;
  const created = await s.server.control.call("POST", "/inspections", {
    company: admin.company,
    liftId: lift.id,
    plannedDate,
  });
  const record = created.body ?? created;
  assert.ok(record.id, JSON.stringify(created));

  const engineer = await signedInPage(s, "engineer");
  const page = engineer.page;
  await page.goto(`/cabinet/work/inspections/?filterPeriod=${filterPeriod}`);
  await page.getByRole("heading", { name: /Периодический осмотр/ }).waitFor();
  const line = [record.liftLocation, record.registrationNumber ? `Лифт №${record.registrationNumber}` : ""]
    .filter(Boolean)
    .join(" · ");
  const card = page.getByRole("listitem", { name: `Осмотр: ${record.objectTitle || record.objectAddress}, ${line}` });
  await card.getByText("Просрочено").waitFor();
  await card.getByRole("button", { name: "Выполнено" }).click();

  const dialog = page.getByRole("dialog", { name: "Осмотр проведен" });
  await dialog.getByLabel("Результаты осмотра").fill("  Скрип дверей кабины ");
  await dialog.getByText("Выявлены неисправности").click();
  await dialog.getByLabel("Добавить фото").setInputFiles({ name: "door.png", mimeType: "image/png", buffer: PNG });
  await dialog.getByText("Фото: 1").waitFor();
  await dialog.getByRole("button", { name: "Завершить" }).click();
  await dialog.waitFor({ state: "hidden" });

  await page.getByRole("tab", { name: "Выполнено" }).click();
  const done = page.getByRole("listitem", { name: `Осмотр ${record.shortId}` });
  await done.getByText("Есть замечания").waitFor();
  await done.getByText("Скрип дверей кабины").waitFor();
  const stored = (await api(engineer.token, "GET", `/inspections?ids=${record.id}&includeVoided=1`)).body.records[0];
  assert.equal(stored.status, "done");
  assert.equal(stored.hasDefects, true);
  assert.equal(stored.result, "Скрип дверей кабины");
  assert.equal(stored.photos.length, 1);
  assert.equal(stored.inspectorId, String(engineer.userId));

  // The chief engineer prints this year's journal, where the row stands by its inspection day.
  const chief = await signedInPage(s, "chief");
  await chief.page.goto("/cabinet/journals/inspections/");
  await chief.page.getByRole("listitem", { name: `Осмотр ${record.shortId}` }).waitFor();
  await chief.page.getByRole("button", { name: "Экспорт" }).click();
  const exportDialog = chief.page.getByRole("dialog", { name: "Экспорт" });
  const download = chief.page.waitForEvent("download");
  await exportDialog.getByRole("button", { name: "Экспортировать" }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), "Журнал периодического осмотра лифта.pdf");
  await exportDialog.waitFor({ state: "hidden" });
  const exported = (await api(chief.token, "GET", `/inspections?ids=${record.id}`)).body.records[0];
  assert.ok(exported.exportedAt, JSON.stringify(exported));

  // … then voids the row on the inspection screen.
  await chief.page.getByRole("listitem", { name: `Осмотр ${record.shortId}` }).getByRole("link").click();
  await chief.page.waitForURL(/\/cabinet\/work\/inspections\/view\/\?id=/);
  const screen = chief.page.getByRole("region", { name: "Осмотр" });
  await screen.getByRole("heading", { name: record.shortId, exact: true }).waitFor();
  await screen.getByText("Скрип дверей кабины").waitFor();
  // The photo opens through the API's file address; its picture loads with the session's token.
  const photo = screen.getByRole("img", { name: "Фото осмотра" });
  await photo.waitFor();
  await chief.page.waitForFunction((img) => img.complete && img.naturalWidth === 1, await photo.elementHandle());
  await screen.getByRole("button", { name: "Аннулировать" }).click();
  const voidDialog = chief.page.getByRole("dialog", { name: "Аннулировать осмотр" });
  await voidDialog.getByRole("combobox", { name: "Причина" }).click();
  await chief.page.locator('.ant-select-dropdown:visible .ant-select-item-option[title="Ошибка в дате"]').click();
  await voidDialog.getByRole("button", { name: "Аннулировать" }).click();
  await voidDialog.waitFor({ state: "hidden" });
  await screen.getByText("Строка аннулирована после выдачи документа").waitFor();
  await screen.getByText("Аннулирован", { exact: true }).first().waitFor();

  const pdf = await api(chief.token, "POST", "/inspections/export", {
    from: `${now.getFullYear()}-01-01`,
    to: `${now.getFullYear()}-12-31`,
    objectId: null,
    journalNumber: "",
  });
  assert.equal(pdf.status, 200);
  assert.ok(pdfText(pdf.bytes).includes("Аннулировано: Ошибка в дате"));
});

test("voiding without a reason through the API is refused and the row stays done", async () => {
  const chief = await signedInPage(s, "chief");
  const lifts = (await api(chief.token, "GET", "/lifts")).body;
  const created = await s.server.control.call("POST", "/inspections", {
    company: chief.company,
    liftId: lifts[0].id,
    plannedDate: "2026-03-02",
    status: "done",
    inspectedAt: "2026-03-02T08:00:00Z",
    result: "Замечаний нет",
  });
  const id = (created.body ?? created).id;
  for (const body of [{ ids: [id] }, { ids: [id], reason: "   " }]) {
    const answer = await api(chief.token, "POST", "/inspections/void", body);
    assert.equal(answer.status, 400, JSON.stringify(answer.body));
  }
  const row = (await api(chief.token, "GET", `/inspections?ids=${id}`)).body.records[0];
  assert.equal(row.status, "done");
});
