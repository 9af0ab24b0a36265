// The maintenance setup and the month plan board inside the real desktop shell: a planner signs
// in with the password, saves the norm and pins an engineer on the setup screen, builds the plan,
// opens "План ТО" from the section tabs, picks a day cell of the grid, opens a visit, moves it to
// another working day and hands it over to an engineer; the server holds what the screens did.
// The board is captured from the shell's engine as a picture (into ORVEX_E2E_SHOTS when that
// folder is given).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { apiSignIn, startServer } from "../lib/harness.js";
import { attach, pinShellClock, shellSkipReason, sleep, startShell } from "../lib/shell.js";

// Wednesday, June 10, 2026, noon in Moscow; June 12 is a public holiday.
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

async function api(token, method, path) {
  const response = await fetch(`${server.apiUrl}${path}`, { method, headers: { Authorization: `Bearer ${token}` } });
  assert.equal(response.status, 200, `${method} ${path}`);
  return response.json();
}

// Page-side expressions.
const button = (text) => `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
const labelled = (text) => `(() => {
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === ${JSON.stringify(text)});
  return label && (label.control || label.querySelector("input"));
})()`;
const bodyHas = (text) => `document.body.innerText.includes(${JSON.stringify(text)})`;
const option = (title) =>
  `document.querySelector('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option[title=${JSON.stringify(title)}]')`;

test("a planner sets up the plan and works the month board inside the shell", async (t) => {
  if (skipReason) return t.skip(skipReason);
  shell = await startShell(server.baseUrl);
  const page = await attach(shell.debugPort, (url) => url.startsWith("orvex://app"));
  try {
    await pinShellClock(page, NOW);
    await page.until(`location.pathname === "/login/"`, "the embedded sign-in page");
    await page.evaluate(`location.reload()`);
    await sleep(300);
    await page.until(`new Date().toISOString().startsWith("2026-06-10") && !!${button("Войти по паролю")}`, "the pinned sign-in page");

    // Password sign-in through the screen.
    await page.click(button("Войти по паролю"), "the password link");
    await page.type(labelled("Почта или логин"), "admin", "the login field");
    await page.type(labelled("Пароль"), "orvex-demo", "the password field");
    await page.click(button("Войти"), "the sign-in button");
    await page.until(`location.href.startsWith("orvex://app/cabinet/")`, "the cabinet");
    const { access_token: token } = await apiSignIn(server, "admin");

    // The norm is saved at once; June 2026 has 21 working days.
    await page.evaluate(`location.assign("/cabinet/work/setup/?step=norm")`);
    await sleep(300);
    await page.until(bodyHas("В июне 21 рабочий день — до 42 лифтов на механика"), "the norm step");
    await page.click(`document.querySelector('[aria-label="Лифтов в день на механика"]').closest(".ant-select")`, "the norm");
    await page.click(option("3"), "the norm's option 3");
    await page.until(bodyHas("Настройка сохранена"), "the saved norm");
    await page.until(bodyHas("В июне 21 рабочий день — до 63 лифтов на механика"), "the new norm's figure");
    assert.equal((await api(token, "GET", "/maintenance/plan/settings")).liftsPerDay, 3);

    // The house without an engineer gets one.
    await page.click(button("Далее: Циклы ТО"), "the next step");
    await page.click(button("Далее: Кто обслуживает"), "the houses step");
    await page.until(`location.search === "?step=houses"`, "the houses step's address");
    await page.click(
      `document.querySelector('[aria-label="Механик дома: Коммунистический, 10"]')?.closest(".ant-select")`,
      "the house's engineer",
    );
    await page.click(option("Кузнецов Иван Сергеевич"), "the engineer");
    await page.until(bodyHas("У каждого дома есть механик"), "every house pinned");
    const objects = await api(token, "GET", "/objects");
    const house = objects.find((o) => o.title === "Коммунистический, 10");
    const pinned = await api(token, "GET", `/maintenance/assignment?objectIds=${house.id}`);
    assert.equal(pinned.objects[0].mechanic?.name, "Кузнецов Иван Сергеевич");

    // "Составить план" lays out this month and the next.
    await page.click(button("Составить план"), "the build button");
    await page.until(`document.querySelector(".ant-modal")?.innerText.includes("Составить план?")`, "the confirmation");
    await page.click(`[...document.querySelectorAll(".ant-modal button")].find((b) => b.textContent.trim() === "Составить")`, "Составить");
    await page.until(bodyHas("План составлен"), "the built plan");
    const settings = await api(token, "GET", "/maintenance/plan/settings");
    assert.equal(settings.configured, true);
    assert.deepEqual(
      settings.months.filter((m) => m.laidOutAt).map((m) => m.period),
      ["2026-06", "2026-07"],
    );

    // "План ТО" from the section tabs: the month, the day grid, a day cell and one of its visits.
    await page.click(
      `[...document.querySelectorAll('nav[aria-label="Раздел «Журналы»"] a')].find((a) => a.textContent.trim() === "План ТО")`,
      "the board's tab",
    );
    await page.until(`location.pathname === "/cabinet/work/plan/"`, "the board's address");
    await page.until(`document.querySelector(".mt-plan h1")?.textContent === "Июнь 2026"`, "the board's month");
    await page.until(`document.querySelectorAll(".mt-board__grid thead button").length > 5`, "the day columns");
    await page.until(bodyHas("Выезды распределены по рабочим дням"), "the laid-out head");

    const visits = (await api(token, "GET", "/maintenance/visits?period=2026-06")).visits;
    assert.ok(visits.length > 0);
    assert.ok(visits.every((v) => v.mechanicId !== ""), "every visit has an engineer");
    const visit = visits.find((v) => v.objectId === house.id);
    assert.ok(visit, "the pinned house has a visit");
    assert.equal(visit.mechanicName, "Кузнецов Иван Сергеевич");
    // The day columns follow the month's calendar once it has arrived: the holiday has none.
    const columns = `[...document.querySelectorAll(".mt-board__grid thead button")].map((b) => b.getAttribute("aria-label"))`;
    await page.until(
      `${columns}.includes(${JSON.stringify(juneLabel(visit.date))}) && !${columns}.includes(${JSON.stringify(juneLabel("2026-06-12"))})`,
      `the grid with the visit's day ${visit.date} and without the holiday`,
    );

    const cellName = `${juneLabel(visit.date)} · ${visit.mechanicName} · `;
    await page.click(
      `[...document.querySelectorAll(".mt-board__grid tbody button")].find((b) => b.getAttribute("aria-label")?.startsWith(${JSON.stringify(cellName)}))`,
      "the visit's day cell",
    );
    await page.until(
      `[...document.querySelectorAll(".mt-visits h2")].some((h) => h.textContent.includes(${JSON.stringify(`${juneLabel(visit.date)} · ${visit.mechanicName}`)}))`,
      "the cell's visit list",
    );
    await page.click(
      `[...document.querySelectorAll(".mt-visit__head")].find((b) => b.textContent.includes(${JSON.stringify(visit.objectTitle)}))`,
      "the visit",
    );
    const lifts = new Set(visit.works.map((w) => w.assetId)).size;
    const lift = lifts === 1 ? "1 лифт" : `${lifts} лифт${lifts < 5 ? "а" : "ов"}`;
    await page.until(bodyHas(`Действие относится к этому выезду: ${lift}, ${juneLabel(visit.date)}.`), "the open visit");

    // "Перенести выезд" to another working day of the month.
    const target = visit.date === "2026-06-17" ? "2026-06-18" : "2026-06-17";
    const footerButton = (text) =>
      `[...document.querySelectorAll(".mt-visit__body footer button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)} && b.closest(".mt-visit")?.innerText.includes(${JSON.stringify(visit.objectTitle)}))`;
    const dialog = (title) =>
      `[...document.querySelectorAll(".ant-modal")].find((m) => m.querySelector(".ant-modal-title")?.textContent === ${JSON.stringify(title)})`;
    const dialogButton = (title, text) =>
      `[...(${dialog(title)}?.querySelectorAll("button") ?? [])].find((b) => b.textContent.trim().replace(/\s+/g, " ") === ${JSON.stringify(text)})`;
    await page.click(footerButton("Перенести"), "the visit's move button");
    await page.until(`${dialog("Перенести выезд")}?.innerText.includes("Новый день")`, "the move dialog");
    await page.until(
      `(() => {
        const input = document.querySelector('input[aria-label="Новый день"]');
        if (!input) return false;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, ${JSON.stringify(target)});
        input.dispatchEvent(new Event("input", { bubbles: true }));
        return input.value === ${JSON.stringify(target)};
      })()`,
      "the new day",
    );
    await page.click(dialogButton("Перенести выезд", `Перенести на ${juneLabel(target)}`), "the move's button");
    const movedText = `${lifts === 1 ? "Перенесен" : "Перенесены"} ${lift} на ${juneLabel(target)}`;
    await page.until(bodyHas(movedText), `"${movedText}"`);
    const moved = (await api(token, "GET", "/maintenance/visits?period=2026-06")).visits.find((v) => v.objectId === house.id);
    assert.equal(moved.date, target);
    assert.ok(moved.works.every((w) => w.shifted), "every work of the visit is moved");
    assert.equal(moved.mechanicName, visit.mechanicName);

    // "Передать механику": the company has one engineer, so the house loses its pin and the
    // moved visit, now "Без механика" on the new day, is handed to him; the day stays.
    const unpin = await fetch(`${server.apiUrl}/maintenance/assignment/objects/${house.id}`, {
      method: "PUT",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ mechanicId: null }),
    });
    assert.equal(unpin.status, 200, "the house's pin removed");
    await page.evaluate(`location.reload()`);
    await sleep(300);
    await page.click(
      `[...document.querySelectorAll(".mt-board__grid tbody button")].find((b) => b.getAttribute("aria-label")?.startsWith(${JSON.stringify(`${juneLabel(target)} · Без механика · `)}))`,
      "the new day's cell",
    );
    const head = `[...document.querySelectorAll(".mt-visit__head")].find((b) => b.textContent.includes(${JSON.stringify(visit.objectTitle)}) && b.textContent.includes("Перенесено"))`;
    await page.until(`!!${head}`, "the moved visit in the list");
    if (!(await page.evaluate(`${head}.getAttribute("aria-expanded") === "true"`))) await page.click(head, "the moved visit");
    await page.click(footerButton("Передать механику"), "the visit's hand-over button");
    await page.until(
      `${dialog("Передать механику")}?.innerText.includes(${JSON.stringify(`День выезда: ${juneLabel(target)}. День останется прежним.`)})`,
      "the hand-over dialog",
    );
    await page.click(`${dialog("Передать механику")}?.querySelector(".ant-select")`, "the engineer choice");
    const engineer = "Кузнецов Иван Сергеевич";
    await page.click(option(engineer), "the other engineer");
    await page.click(dialogButton("Передать механику", "Передать"), "the hand-over's button");
    await page.until(bodyHas(`Выезд передан: ${engineer}`), "the hand-over's notice");
    await page.until(
      `[...document.querySelectorAll(".mt-board__grid tbody button")].some((b) => b.getAttribute("aria-label")?.startsWith(${JSON.stringify(`${juneLabel(target)} · ${engineer} · `)}))`,
      "the new engineer's cell",
    );
    const handed = (await api(token, "GET", "/maintenance/visits?period=2026-06")).visits.find((v) => v.objectId === house.id);
    assert.deepEqual([handed.date, handed.mechanicName], [target, engineer]);

    // What the shell's engine drew.
    const shot = await page.send("Page.captureScreenshot", { format: "png" });
    const png = Buffer.from(shot.result?.data ?? "", "base64");
    assert.equal(png.subarray(1, 4).toString(), "PNG", "a picture of the board");
    assert.ok(png.length > 20_000, "the picture is not blank");
    if (process.env.ORVEX_E2E_SHOTS) {
      mkdirSync(process.env.ORVEX_E2E_SHOTS, { recursive: true });
      writeFileSync(join(process.env.ORVEX_E2E_SHOTS, "shell-plan-board.png"), png);
    }
  } catch (error) {
    // What the shell showed when the flow stopped.
    if (process.env.ORVEX_E2E_SHOTS) {
      const shot = await page.send("Page.captureScreenshot", { format: "png" });
      mkdirSync(process.env.ORVEX_E2E_SHOTS, { recursive: true });
      writeFileSync(join(process.env.ORVEX_E2E_SHOTS, "shell-maintenance-failure.png"), Buffer.from(shot.result?.data ?? "", "base64"));
    }
    throw error;
  } finally {
    page.close();
  }
});
