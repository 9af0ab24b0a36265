// Machine-room keys inside the real desktop shell: the chief engineer signs in with the password,
// issues a house's set to an outside holder, takes it back from the issue beside the list and
// voids the row; the server holds what the screens did.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { apiSignIn, startServer } from "../lib/harness.js";
import { attach, shellSkipReason, sleep, startShell } from "../lib/shell.js";

let server;
let shell;
const skipReason = shellSkipReason();

before(async () => {
  if (skipReason) return;
  server = await startServer();
});

after(async () => {
  await shell?.stop();
  await server?.stop();
});

async function api(token, path) {
  const response = await fetch(`${server.apiUrl}${path}`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(response.status, 200, path);
  return response.json();
}

// Page-side expressions.
const button = (text, within = "document") =>
  `[...${within}.querySelectorAll("button")].find((b) => b.textContent.trim().replace(/\\s+/g, " ") === ${JSON.stringify(text)})`;
const labelled = (text) => `(() => {
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === ${JSON.stringify(text)});
  return label && (label.control || label.querySelector("input"));
})()`;
const bodyHas = (text) => `document.body.innerText.includes(${JSON.stringify(text)})`;
const option = (title) =>
  `document.querySelector('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option[title=${JSON.stringify(title)}]')`;
const select = (label) => `document.querySelector('[aria-label=${JSON.stringify(label)}]')?.closest(".ant-select")`;
const enabled = (label) =>
  `!!${select(label)} && !${select(label)}.classList.contains("ant-select-disabled")`;
const dialog = (title) =>
  `[...document.querySelectorAll(".ant-modal")].find((m) => m.querySelector(".ant-modal-title")?.textContent === ${JSON.stringify(title)})`;

test("the chief engineer issues, takes back and voids keys inside the shell", async (t) => {
  if (skipReason) return t.skip(skipReason);
  shell = await startShell(server.baseUrl);
  const page = await attach(shell.debugPort, (url) => url.startsWith("orvex://app"));
  try {
    await page.until(`location.pathname === "/login/" && !!${button("Войти по паролю")}`, "the sign-in page");
    await page.click(button("Войти по паролю"), "the password link");
    await page.type(labelled("Почта или логин"), "chief", "the login field");
    await page.type(labelled("Пароль"), "orvex-demo", "the password field");
    await page.click(button("Войти"), "the sign-in button");
    await page.until(`location.href.startsWith("orvex://app/cabinet/")`, "the cabinet");
    const { access_token: token } = await apiSignIn(server, "chief");
    const object = (await api(token, "/objects"))[0];
    const room = (await api(token, `/objects/${object.id}/machine-rooms`)).records[0];
    const set = (await api(token, `/machine-rooms/${room.id}`)).keySets.find((k) => !k.issue);

    await page.evaluate(`location.assign(${JSON.stringify(`/cabinet/keys/?object=${object.id}`)})`);
    await sleep(300);
    await page.until(bodyHas("Все ключи возвращены"), "the house's empty list");
    await page.click(button("Выдать ключи"), "the issue button");
    await page.until(`${dialog("Выдать ключи")}?.innerText.includes("Получатель")`, "the issue dialog");
    await page.until(enabled("Машинное помещение"), "the house's rooms");
    await page.click(select("Машинное помещение"), "the room choice");
    await page.click(option(room.address || room.label), "the room");
    await page.until(enabled("Комплект ключей"), "the room's sets");
    await page.click(select("Комплект ключей"), "the set choice");
    await page.click(option(set.label), "the set");
    await page.click(`[...${dialog("Выдать ключи")}.querySelectorAll("label")].find((l) => l.textContent.trim() === "Другой получатель")`, "the other holder");
    await page.type(labelled("Ф.И.О. получателя"), "Гришин Олег Васильевич", "the holder's name");
    await page.type(labelled("Организация"), "ООО «Подрядчик»", "the holder's organisation");
    await page.click(button("Выдать", dialog("Выдать ключи")), "the dialog's issue button");
    await page.until(bodyHas("Кому: Гришин Олег Васильевич · ООО «Подрядчик»"), "the new card");
    const issued = (await api(token, `/keys?objectId=${object.id}`)).records[0];
    assert.equal(issued.keySetId, set.id);
    assert.equal(issued.holderName, "Гришин Олег Васильевич");

    await page.click(`document.querySelector('button[aria-label=${JSON.stringify(`Выдача ${issued.shortId}`)}]')`, "the card");
    await page.click(button("Принять возврат", `document.querySelector('aside[aria-label="Выдача ключей"]')`), "the return button");
    await page.until(`document.querySelector('aside[aria-label="Выдача ключей"]')?.innerText.includes("Принял возврат")`, "the returned issue");
    const back = (await api(token, `/keys?objectId=${object.id}`)).records[0];
    assert.ok(back.returnedAt);

    await page.click(button("Аннулировать", `document.querySelector('aside[aria-label="Выдача ключей"]')`), "the void button");
    await page.until(`!!${dialog("Аннулировать запись")}`, "the void dialog");
    await page.click(`${dialog("Аннулировать запись")}.querySelector(".ant-select")`, "the reason choice");
    await page.click(option("Ошибочная запись"), "the reason");
    await page.click(`[...${dialog("Аннулировать запись")}.querySelectorAll("button")].find((b) => b.textContent.trim().replace(/\\s+/g, "") === "Аннулировать")`, "the dialog's void button");
    await page.until(`document.querySelector('aside[aria-label="Выдача ключей"]')?.innerText.includes("Ошибочная запись")`, "the voided issue");
    const voided = (await api(token, `/keys?objectId=${object.id}&includeVoided=1`)).records.find((r) => r.id === issued.id);
    assert.equal(voided.voided, true);
    assert.equal(voided.voidReason, "Ошибочная запись");
  } finally {
    page.close();
  }
});
