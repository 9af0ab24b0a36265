// Machine-room keys in Chromium against the local server: an engineer issues a room's set to a
// colleague, the card turns overdue once both clocks are 25 hours on, and the keys come back;
// the chief engineer's journal export saves the PDF with the holder, and a row voided afterwards
// says so; a blank name of another holder is refused in the dialog without a request.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { signedInPage, startSession } from "../lib/harness.js";
import { pinnedPage } from "../lib/clock.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

const HOUR = 3_600_000;

async function api(token, method, path, body) {
  const response = await fetch(`${s.server.apiUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

/** Picks an option of an Ant Design select by its label. */
async function pick(page, scope, name, option) {
  await scope.getByRole("combobox", { name }).click();
  await page.locator(`.ant-select-dropdown:visible .ant-select-item-option[title="${option}"]`).click();
}

/** The object (by position in the register), its room and a free key set. */
async function freePlace(token, index) {
  const objects = (await api(token, "GET", "/objects")).body;
  const object = objects[index];
  const rooms = (await api(token, "GET", `/objects/${object.id}/machine-rooms`)).body.records;
  const room = (await api(token, "GET", `/machine-rooms/${rooms[0].id}`)).body;
  const set = room.keySets.find((k) => k.state === "active" && !k.issue);
  return { object, room, set };
}

test("an engineer issues a set to a colleague; 25 hours on it is overdue and comes back", async () => {
  const { page, token, context } = await pinnedPage(s, "engineer", "2026-03-10T07:00:00Z");
  const { object, room, set } = await freePlace(token, 0);
  await page.goto(`/cabinet/keys/?object=${object.id}`);
  await page.getByText("Все ключи возвращены").waitFor();
  await page.getByRole("button", { name: "Выдать ключи" }).click();
  const dialog = page.getByRole("dialog", { name: "Выдать ключи" });
  await pick(page, dialog, "Объект", object.title);
  await pick(page, dialog, "Машинное помещение", room.address || room.label);
  await pick(page, dialog, "Комплект ключей", set.label);
  await pick(page, dialog, "Сотрудник", "Морозов Дмитрий Олегович");
  await dialog.getByRole("button", { name: "Выдать" }).click();
  await dialog.waitFor({ state: "hidden" });

  const card = page.getByRole("button", { name: /^Выдача \d+$/ });
  await card.getByText("На руках", { exact: true }).waitFor();
  await card.getByText("На руках: 0 ч. Норма: 24 ч").waitFor();
  await card.getByText("Кому: Морозов Дмитрий Олегович · Выдал: Кузнецов Иван Сергеевич").waitFor();
  const stored = (await api(token, "GET", `/keys?objectId=${object.id}`)).body.records[0];
  assert.equal(stored.keySetId, set.id);
  assert.equal(stored.holderName, "Морозов Дмитрий Олегович");
  assert.ok(stored.holderUserId);
  assert.equal((await api(token, "GET", `/key-sets/${set.id}`)).body.issue.overdue, false);

  // Both clocks 25 hours on: the card and the key set read overdue.
  await s.server.control.advanceClock(25 * HOUR);
  await context.clock.fastForward(25 * HOUR);
  await page.reload();
  await card.getByText("Просрочено").waitFor();
  await card.getByText("На руках: 25 ч. Норма: 24 ч").waitFor();
  const fresh = (await signedInPage(s, "engineer")).token;
  assert.equal((await api(fresh, "GET", `/key-sets/${set.id}`)).body.issue.overdue, true);

  // Opened beside the list, the issue takes the keys back.
  await card.click();
  const side = page.getByRole("complementary", { name: "Выдача ключей" });
  await side.getByRole("link", { name: "Список выдач" }).waitFor();
  await side.getByRole("button", { name: "Принять возврат" }).click();
  await side.getByText("Возвращены", { exact: true }).first().waitFor();
  await side.getByText("Принял возврат").waitFor();
  const back = (await api(fresh, "GET", `/keys?objectId=${object.id}&includeVoided=1`)).body.records[0];
  assert.ok(back.returnedAt);
  assert.equal(back.receivedByName, "Кузнецов Иван Сергеевич");
  assert.equal((await api(fresh, "GET", `/key-sets/${set.id}`)).body.issue, null);
  await page.getByText("Все ключи возвращены").waitFor();

  // A colleague issues the set again through the API: the list shows it without a reload, and
  // the issue opened beside it stays open.
  await page.evaluate(() => {
    window.__sameDocument = true;
  });
  const again = await api(fresh, "POST", "/keys", {
    objectId: object.id,
    machineRoomId: room.id,
    keySetId: set.id,
    holderName: "Соколов Артем Павлович",
    holderOrg: "ООО «Подрядчик»",
  });
  assert.equal(again.status, 201, JSON.stringify(again.body));
  await page.getByText(/^Кому: Соколов Артем Павлович/).waitFor();
  await side.getByText("Принял возврат").waitFor();
  assert.equal(await page.getByRole("button", { name: /^Выдача \d+$/ }).count(), 1);
  assert.equal(await page.evaluate(() => window.__sameDocument), true);
});

test("the chief engineer exports the key journal, then a row voided afterwards says so", async () => {
  await s.server.control.resetClock();
  const { page, token } = await signedInPage(s, "chief");
  const { object, room, set } = await freePlace(token, 1);
  const created = await api(token, "POST", "/keys", {
    objectId: object.id,
    machineRoomId: room.id,
    keySetId: set.id,
    holderName: "Сидоров Петр Ильич",
    holderOrg: "ООО «Инспекция»",
    holderPosition: "Инспектор",
    note: "",
  });
  assert.equal(created.status, 201, JSON.stringify(created.body));

  await page.goto("/cabinet/journals/keys/");
  await page.getByRole("heading", { name: /Журнал выдачи ключей/ }).waitFor();
  await page.getByText("Кому: Сидоров Петр Ильич · ООО «Инспекция» · Выдал: Лебедев Николай Викторович").waitFor();
  await page.getByRole("button", { name: "Экспорт" }).click();
  const dialog = page.getByRole("dialog", { name: "Экспорт" });
  const download = page.waitForEvent("download");
  await dialog.getByRole("button", { name: "Экспортировать" }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), "Журнал учета выдачи ключей.pdf");
  await dialog.waitFor({ state: "hidden" });
  const dir = mkdtempSync(join(tmpdir(), "orvex-keys-"));
  try {
    const path = join(dir, "keys.pdf");
    await file.saveAs(path);
    const text = execFileSync("pdftotext", [path, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
    assert.ok(text.includes("Сидоров Петр Ильич"), text);
    assert.ok(text.includes(set.label), text);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }

  await page.getByRole("button", { name: `Выдача ${created.body.shortId}` }).click();
  const side = page.getByRole("complementary", { name: "Выдача ключей" });
  await side.getByText("Вошла в документ").waitFor();

  // "Изменить" keeps the house and offers the issue's own set; the note is saved.
  await side.getByRole("button", { name: "Изменить" }).click();
  const edit = page.getByRole("dialog", { name: "Изменить выдачу" });
  await edit.getByRole("combobox", { name: "Комплект ключей" }).click();
  await page.locator(`.ant-select-dropdown:visible .ant-select-item-option[title="${set.label}"]`).waitFor();
  await page.keyboard.press("Escape");
  assert.equal(await edit.getByLabel("Ф.И.О. получателя").inputValue(), "Сидоров Петр Ильич");
  await edit.getByLabel("Отметка").fill("Ключ от кровли");
  await edit.getByRole("button", { name: "Сохранить" }).click();
  await edit.waitFor({ state: "hidden" });
  await side.getByText("Ключ от кровли").waitFor();
  const changed = (await api(token, "GET", `/keys?objectId=${object.id}`)).body.records.find((r) => r.id === created.body.id);
  assert.equal(changed.note, "Ключ от кровли");
  assert.equal(changed.keySetId, set.id);

  await side.getByRole("button", { name: "Аннулировать" }).click();
  const voiding = page.getByRole("dialog", { name: "Аннулировать запись" });
  await voiding.getByText("Строка останется в журнале зачеркнутой, причина напечатается рядом.").waitFor();
  await pick(page, voiding, "Причина", "Ошибка в получателе");
  await voiding.getByRole("button", { name: "Аннулировать" }).click();
  await voiding.waitFor({ state: "hidden" });
  await side.getByText("Строка аннулирована после выдачи документа").waitFor();
  await side.getByText("Аннулирована", { exact: true }).first().waitFor();
  const row = (await api(token, "GET", `/keys?objectId=${object.id}&includeVoided=1`)).body.records.find(
    (r) => r.id === created.body.id,
  );
  assert.equal(row.voidReason, "Ошибка в получателе");
  assert.ok(row.exportedAt && row.voidedAt > row.exportedAt);

  // The journal's forward keeps the query and leads back to the journal.
  const q = new URLSearchParams({ id: row.id, objectId: row.objectId, date: row.issuedAt.slice(0, 10) });
  await page.goto(`/cabinet/journals/keys/view/?${q}`);
  await page.waitForURL(/\/cabinet\/keys\/view\/\?.*returnTo=%2Fcabinet%2Fjournals%2Fkeys%2F/);
  await page.getByRole("heading", { name: `№ ${row.shortId}` }).waitFor();
  await page.getByText("Ошибка в получателе").waitFor();
});

test("another holder with a blank name is refused in the dialog and nothing is sent", async () => {
  await s.server.control.resetClock();
  const { page, token } = await signedInPage(s, "engineer");
  const { object } = await freePlace(token, 2);
  const posts = [];
  page.on("request", (r) => {
    if (r.method() === "POST" && new URL(r.url()).pathname.endsWith("/keys")) posts.push(r.postData());
  });
  await page.goto(`/cabinet/keys/?object=${object.id}`);
  await page.getByRole("button", { name: "Выдать ключи" }).click();
  const dialog = page.getByRole("dialog", { name: "Выдать ключи" });
  // The list's object is the dialog's first choice.
  await dialog.getByText(object.title).waitFor();
  await dialog.getByText("Другой получатель").click();
  await dialog.getByLabel("Ф.И.О. получателя").fill("   ");
  await dialog.getByRole("button", { name: "Выдать" }).click();
  await dialog.getByText("Укажите Ф.И.О. получателя.").waitFor();
  assert.deepEqual(posts, []);
});

test("the room detail shows each set's issue and opens the house's key issues", async () => {
  await s.server.control.resetClock();
  const { page, token } = await signedInPage(s, "admin");
  // The demo engineer has held a set of one house for 30 hours: beyond the norm of 24.
  const out = (await api(token, "GET", "/keys?outstanding=1")).body.records.find(
    (r) => r.note === "Замена канатоведущего шкива",
  );
  assert.ok(out, "the demo's open issue");
  await page.goto(`/cabinet/objects/view/?id=${out.objectId}`);
  const card = page.getByRole("region", { name: "Карточка объекта" });
  await card.getByRole("tab", { name: "Помещения" }).click();
  await card.getByRole("button", { name: new RegExp(`^${out.machineRoom}`) }).click();
  const room = card.getByRole("region", { name: `Помещение ${out.machineRoom}` });
  await room.getByText("Выдача просрочена").waitFor();
  await room.getByText("Открытой выдачи нет").waitFor();
  await card.getByRole("link", { name: "Выдачи ключей" }).click();
  await page.waitForURL((url) => url.pathname === "/cabinet/keys/" && url.searchParams.get("object") === out.objectId);
  const issue = page.getByRole("button", { name: `Выдача ${out.shortId}` });
  await issue.getByText("Просрочено").waitFor();
  await issue.getByText(`Кому: ${out.holderName} · Выдал: Лебедев Николай Викторович`).waitFor();
});
