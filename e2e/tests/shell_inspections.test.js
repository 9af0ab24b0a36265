// Periodic inspections inside the real desktop shell: the chief engineer signs in with the
// password, opens the inspection list of the month the demo journal holds, opens an inspection
// with open defects and marks them remedied; the server holds the note.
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

const button = (text) =>
  `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
const labelled = (text) => `(() => {
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === ${JSON.stringify(text)});
  return label && (label.control || label.querySelector("input"));
})()`;
const bodyHas = (text) => `document.body.innerText.includes(${JSON.stringify(text)})`;

test("the chief engineer marks an inspection's defects remedied inside the shell", async (t) => {
  if (skipReason) return t.skip(skipReason);
  const { access_token: token } = await apiSignIn(server, "chief");
  const answer = await fetch(`${server.apiUrl}/inspections?includeVoided=1`, {
    headers: { Authorization: `Bearer ${token}` },
  }).then((r) => r.json());
  const open = answer.records.find((r) => r.status === "done" && r.hasDefects && !r.remedyNote);
  assert.ok(open, JSON.stringify(answer));
  const [year, month] = open.period.split("-").map(Number);

  shell = await startShell(server.baseUrl);
  const page = await attach(shell.debugPort, (url) => url.startsWith("orvex://app"));
  try {
    await page.until(`location.pathname === "/login/" && !!${button("Войти по паролю")}`, "the sign-in page");
    await page.click(button("Войти по паролю"), "the password link");
    await page.type(labelled("Почта или логин"), "chief", "the login field");
    await page.type(labelled("Пароль"), "orvex-demo", "the password field");
    await page.click(button("Войти"), "the sign-in button");
    await page.until(`location.href.startsWith("orvex://app/cabinet/")`, "the cabinet");

    await page.evaluate(`location.assign("/cabinet/work/inspections/?mode=done&filterPeriod=${year}-${month - 1}")`);
    await sleep(300);
    await page.until(bodyHas(open.result), "the inspection with open defects");
    await page.click(
      `document.querySelector('[aria-label="Осмотр ${open.shortId}"] a')`,
      "the inspection's card",
    );
    await page.until(`location.pathname === "/cabinet/work/inspections/view/"`, "the inspection screen");
    await page.until(bodyHas("Отметить устранение"), "the remedy button");
    await page.click(button("Отметить устранение"), "the remedy button");
    await page.type(`document.querySelector('textarea[aria-label="Что сделано"]')`, "Заменена кнопка вызова", "the note");
    await page.click(button("Сохранить"), "the save button");
    await page.until(`${bodyHas("Отметка об устранении")} && ${bodyHas("Заменена кнопка вызова")}`, "the note on the screen");
  } finally {
    page.close?.();
  }
  const after = await fetch(`${server.apiUrl}/inspections?ids=${open.id}`, {
    headers: { Authorization: `Bearer ${token}` },
  }).then((r) => r.json());
  assert.equal(after.records[0].remedyNote, "Заменена кнопка вызова");
});
