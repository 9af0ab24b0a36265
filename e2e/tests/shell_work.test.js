// The visits screen "Работа" inside the real desktop shell: an engineer signs in with the
// password, opens "/cabinet/work/", picks his overdue visit, closes both lifts in one step and
// finds it under "Выполнено"; the server holds one completed record per lift.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { apiSignIn, startServer } from "../lib/harness.js";
import { attach, pinShellClock, shellSkipReason, sleep, startShell } from "../lib/shell.js";

// Wednesday, June 10, 2026, noon in Moscow.
const NOW = "2026-06-10T09:00:00.000Z";
const WEEKDAYS = ["вс", "пн", "вт", "ср", "чт", "пт", "сб"];
const juneLabel = (date) => {
  const d = new Date(`${date}T12:00:00Z`);
  return `${WEEKDAYS[d.getUTCDay()]}, ${d.getUTCDate()} июн`;
};

let server;
let shell;
const skipReason = shellSkipReason();

before(async () => {
  if (skipReason) return;
  server = await startServer();
  await server.control.setClock(new Date(NOW).getTime());
});

after(async () => {
  await shell?.stop();
  await server?.stop();
});

async function api(token, method, path, body) {
  const response = await fetch(`${server.apiUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(response.status, 200, `${method} ${path}`);
  return response.json();
}

const button = (text) =>
  `[...document.querySelectorAll("button")].find((b) => b.textContent.trim().replace(/\\s+/g, " ") === ${JSON.stringify(text)})`;
const labelled = (text) => `(() => {
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === ${JSON.stringify(text)});
  return label && (label.control || label.querySelector("input"));
})()`;
const bodyHas = (text) => `document.body.innerText.includes(${JSON.stringify(text)})`;

test("an engineer closes his visit of two lifts inside the shell", async (t) => {
  if (skipReason) return t.skip(skipReason);
  // The house without an engineer is pinned to the engineer for this flow.
  const { access_token: admin } = await apiSignIn(server, "admin");
  const { access_token: token, user } = await apiSignIn(server, "engineer");
  const free = (await api(admin, "GET", "/maintenance/visits?period=2026-06")).visits.find((v) => v.mechanicId === "");
  await api(admin, "PUT", `/maintenance/assignment/objects/${free.objectId}`, { mechanicId: String(user.id) });
  const lifts = [...new Set(free.works.map((w) => w.assetId))];
  assert.equal(lifts.length, 2);

  shell = await startShell(server.baseUrl);
  const page = await attach(shell.debugPort, (url) => url.startsWith("orvex://app"));
  try {
    await pinShellClock(page, NOW);
    await page.until(`location.pathname === "/login/"`, "the embedded sign-in page");
    await page.evaluate(`location.reload()`);
    await sleep(300);
    await page.until(`new Date().toISOString().startsWith("2026-06-10") && !!${button("Войти по паролю")}`, "the pinned sign-in page");
    await page.click(button("Войти по паролю"), "the password link");
    await page.type(labelled("Почта или логин"), "engineer", "the login field");
    await page.type(labelled("Пароль"), "orvex-demo", "the password field");
    await page.click(button("Войти"), "the sign-in button");
    await page.until(`location.href.startsWith("orvex://app/cabinet/")`, "the cabinet");

    await page.evaluate(`location.assign("/cabinet/work/")`);
    await sleep(300);
    // June's visit (the house's May visit is in the list too, being overdue and not done).
    const card = `document.querySelector(${JSON.stringify(`a.mt-work-card[aria-label="Выезд: ${free.objectTitle}, ${juneLabel(free.date)}"]`)})`;
    await page.until(`!!${card}`, "the visit's card under Просрочено");
    await page.click(card, "the visit's card");
    await page.until(`document.querySelector('aside[aria-label="Детали выезда"] h2')?.textContent === ${JSON.stringify(free.objectTitle)}`, "the visit's detail");
    await page.click(`[...document.querySelectorAll('aside[aria-label="Детали выезда"] footer button')].find((b) => b.textContent.trim() === "Выполнено")`, "the detail's Выполнено");
    await page.until(bodyHas("Выполнено · 2 лифта"), "the closing dialog");
    for (let i = 0; i < 2; i++)
      await page.click(
        `document.querySelectorAll('.ant-modal [role="group"][aria-label^="Результат осмотра"]')[${i}]?.querySelector('input[value="clear"]')`,
        `the result of lift ${i + 1}`,
      );
    await page.click(button("Выполнено · 2 лифта"), "Выполнено · 2 лифта");
    await page.until(bodyHas("Выезд закрыт: 2 лифта"), "the notice");

    const doneTab = `[...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.startsWith("Выполнено"))`;
    await page.until(`${doneTab}?.textContent === "Выполнено 1"`, "the done count");
    await page.click(doneTab, "the done tab");
    await page.until(`${doneTab}?.getAttribute("aria-selected") === "true" && !!${card}`, "the visit under Выполнено");
    const records = await api(token, "GET", `/maintenance?month=2026-06&byPeriod=1&objectId=${free.objectId}`);
    assert.deepEqual(
      records.filter((r) => r.status === "completed").map((r) => r.liftId).sort(),
      [...lifts].sort(),
    );
  } finally {
    page.close();
  }
});
