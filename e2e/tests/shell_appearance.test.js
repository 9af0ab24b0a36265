// The night theme inside the real desktop shell: its engine has no view transitions, so the plain
// switch must work there. A change of the appearance document made elsewhere (the API) turns the
// shell's cabinet dark without a reload, and the account menu's switch turns it light again and
// writes the document.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { apiSignIn, savedSession, startServer } from "../lib/harness.js";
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

async function appearance(token, method = "GET", body) {
  const response = await fetch(`${server.apiUrl}/users/me/appearance`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body ? { "Content-Type": "application/json" } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  assert.equal(response.status, 200, `${method} /users/me/appearance`);
  return (await response.json()).appearance;
}

const themeIs = (theme) => `document.documentElement.dataset.theme === ${JSON.stringify(theme)}`;
const menuItem = (text) =>
  `[...document.querySelectorAll(".ant-dropdown:not(.ant-dropdown-hidden) [role=menuitem]")].find((i) => i.textContent.trim() === ${JSON.stringify(text)})`;

test("the shell's cabinet follows the appearance document and its switch works without view transitions", async (t) => {
  if (skipReason) return t.skip(skipReason);
  const answer = await apiSignIn(server, "manager");
  const token = answer.access_token;
  shell = await startShell(server.baseUrl);
  const page = await attach(shell.debugPort, (url) => url.startsWith("orvex://app"));
  try {
    // The shell opens the cabinet, which sends a signed-out page on to the sign-in page; the
    // session is saved there, and the cabinet opened again.
    await page.until(`location.pathname === "/login/" && document.readyState === "complete"`, "the embedded sign-in page");
    const saved = JSON.stringify({ sessions: [savedSession(answer)], activeId: savedSession(answer).id });
    await page.evaluate(`localStorage.setItem("orvex-auth-v2", ${JSON.stringify(saved)}); location.assign("/cabinet/"); true`);
    await sleep(500);
    await page.until(`!!document.querySelector('[aria-label="Меню аккаунта"]')`, "the cabinet", 40_000);
    await page.until(themeIs("light"), "the light theme");
    const transitions = await page.evaluate(`typeof document.startViewTransition`);
    t.diagnostic(`document.startViewTransition in the shell: ${transitions}`);
    await page.evaluate(`window.__sameDocument = true`);

    // Another device forces the night theme.
    await appearance(token, "PATCH", { night: { forced: true } });
    await page.until(themeIs("dark"), "the dark theme after the change elsewhere");
    const dark = await page.evaluate(`getComputedStyle(document.querySelector(".cabinet")).backgroundColor`);
    assert.equal(dark, "rgb(20, 24, 33)");

    // The account menu's switch turns it light again (plainly: there is no transition here).
    await page.click(`document.querySelector('[aria-label="Меню аккаунта"]')`, "the account menu");
    await page.click(menuItem("Светлая тема"), "«Светлая тема»");
    await page.until(themeIs("light"), "the light theme after the switch");
    assert.equal(await page.evaluate(`window.__sameDocument`), true);
    const deadline = Date.now() + 10_000;
    while ((await appearance(token)).night?.forced !== undefined && Date.now() < deadline) await sleep(200);
    assert.equal((await appearance(token)).night?.forced, undefined);
  } finally {
    page.close();
  }
});
