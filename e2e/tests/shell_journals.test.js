// The lift fault journal inside the real desktop shell: a dispatcher signs in with the password,
// opens the journal from the hub, exports it from the main window, and the PDF lands in the
// shell's download folder under the journal's file name, holding the ticket's number; the row's
// ticket then opens in the side panel.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { apiSignIn, startServer } from "../lib/harness.js";
import { attach, shellSkipReason, sleep, startShell } from "../lib/shell.js";

const FILE_NAME = "Журнал регистрации неисправностей лифтов.pdf";

let server;
let shell;
let home;
const skipReason = shellSkipReason();

before(async () => {
  if (skipReason) return;
  server = await startServer();
});

after(async () => {
  await shell?.stop();
  await server?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

async function api(token, method, path, body) {
  const response = await fetch(`${server.apiUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  assert.ok(response.ok, `${method} ${path}: ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

const button = (text, within = "document") =>
  `[...${within}.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
const labelled = (text) => `(() => {
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === ${JSON.stringify(text)});
  return label && (label.control || label.querySelector("input"));
})()`;
const bodyHas = (text) => `document.body.innerText.includes(${JSON.stringify(text)})`;

/** The file once it exists and its size stopped changing. */
async function settledFile(path, ms = 20_000) {
  const end = Date.now() + ms;
  let last = -1;
  while (Date.now() < end) {
    const size = existsSync(path) ? statSync(path).size : -1;
    if (size > 0 && size === last) return size;
    last = size;
    await sleep(300);
  }
  throw new Error(`no download at ${path}`);
}

test("the lift fault journal's PDF saves from the shell's main window", async (t) => {
  if (skipReason) return t.skip(skipReason);
  const { access_token: token } = await apiSignIn(server, "admin");
  const objects = await api(token, "GET", "/objects");
  const created = await api(token, "POST", "/tickets", {
    objectId: objects[0].id,
    objectName: objects[0].title,
    description: "Кабина не выравнивается по этажу",
    ticketType: "stuck",
    source: "manual",
  });
  const ticket = await api(token, "PATCH", `/tickets/${created.id}`, { status: "completed" });

  // The shell saves downloads into $HOME/Downloads: a folder of this flow's own.
  home = mkdtempSync(join(tmpdir(), "orvex-shell-home-"));
  const downloads = join(home, "Downloads");
  mkdirSync(downloads);
  shell = await startShell(server.baseUrl, { HOME: home });
  const page = await attach(shell.debugPort, (url) => url.startsWith("orvex://app"));
  try {
    await page.until(`location.pathname === "/login/" && !!${button("Войти по паролю")}`, "the embedded sign-in page");
    await page.click(button("Войти по паролю"), "the password link");
    await page.type(labelled("Почта или логин"), "admin", "the login field");
    await page.type(labelled("Пароль"), "orvex-demo", "the password field");
    await page.click(button("Войти"), "the sign-in button");
    await page.until(`location.href.startsWith("orvex://app/cabinet/")`, "the cabinet");

    // The hub's card opens the journal.
    await page.evaluate(`location.assign("/cabinet/journals/")`);
    await page.click(`document.querySelector('a.jr-card[aria-label="Неисправности лифтов"]')`, "the journal's card");
    await page.until(`location.pathname === "/cabinet/journals/tickets/" && location.search === "?kind=lift"`, "the journal's address");
    await page.until(bodyHas("Кабина не выравнивается по этажу"), "the closed ticket's row");

    // "Экспорт" → "Экспортировать": the dialog closes once the file is handed to the shell.
    await page.click(button("Экспорт"), "the export button");
    await page.until(`!!document.querySelector(".ant-modal")?.innerText.includes("Номер журнала")`, "the export dialog");
    await page.click(button("Экспортировать", `document.querySelector(".ant-modal")`), "Экспортировать");
    await page.until(`!document.querySelector(".ant-modal-wrap:not([style*='display: none']) .ant-modal")`, "the closed dialog");

    const file = join(downloads, FILE_NAME);
    await settledFile(file);
    const text = execFileSync("pdftotext", [file, "-"], { encoding: "utf8" });
    assert.ok(text.includes("Журнал регистрации неисправностей лифтов"), text);
    assert.match(text, new RegExp(`(^|\\s)${ticket.shortId}(\\s|$)`));

    // The row's ticket opens in the side panel from the ticket page's own chunk.
    await page.click(button(`⋯`, `document.querySelector('li[aria-label="Заявка ${ticket.shortId}"]')`), "the row's menu");
    await page.click(
      `[...document.querySelectorAll(".ant-dropdown:not(.ant-dropdown-hidden) li")].find((li) => li.textContent.trim() === "Открыть")`,
      "Открыть",
    );
    await page.until(
      `document.querySelector('aside[aria-label="Детали заявки"] .ticket-page__number')?.textContent === ${JSON.stringify(`№ ${ticket.shortId}`)}`,
      "the ticket in the side panel",
    );
    assert.ok(await page.evaluate(`location.search.includes("ticket=${ticket.id}")`));
  } catch (error) {
    if (process.env.ORVEX_E2E_SHOTS) {
      const shot = await page.send("Page.captureScreenshot", { format: "png" });
      mkdirSync(process.env.ORVEX_E2E_SHOTS, { recursive: true });
      writeFileSync(join(process.env.ORVEX_E2E_SHOTS, "shell-journal-failure.png"), Buffer.from(shot.result?.data ?? "", "base64"));
    }
    throw error;
  } finally {
    page.close();
  }
});
