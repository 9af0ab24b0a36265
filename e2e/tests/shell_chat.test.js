// The messenger's chat list inside the real desktop shell: the dispatcher signs in with the
// password and opens the messenger; an engineer's message posted through the API raises the
// row with its badge and puts the count into the window title, without a reload.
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

const button = (text) => `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
const labelled = (text) => `(() => {
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === ${JSON.stringify(text)});
  return label && (label.control || label.querySelector("input"));
})()`;
const row = (title) => `document.querySelector('.chat-row[data-title=${JSON.stringify(title)}]')`;

test("the dispatcher's chat list stays current inside the shell", async (t) => {
  if (skipReason) return t.skip(skipReason);
  shell = await startShell(server.baseUrl);
  const page = await attach(shell.debugPort, (url) => url.startsWith("orvex://app"));
  try {
    await page.until(`location.pathname === "/login/" && !!${button("Войти по паролю")}`, "the embedded sign-in page");
    await page.click(button("Войти по паролю"), "the password link");
    await page.type(labelled("Почта или логин"), "dispatcher", "the login field");
    await page.type(labelled("Пароль"), "orvex-demo", "the password field");
    await page.click(button("Войти"), "the sign-in button");
    await page.until(`location.href.startsWith("orvex://app/cabinet/")`, "the cabinet");
    await page.evaluate(`location.assign("/cabinet/chat/")`);
    await sleep(300);
    await page.until(`!!${row("Кузнецов Иван Сергеевич")}`, "the engineer's row");
    await page.until(`document.title === "Orvex Chat — Мессенджер"`, "the messenger's title");

    const engineer = await apiSignIn(server, "engineer");
    const dispatcher = await apiSignIn(server, "dispatcher");
    const headers = { Authorization: `Bearer ${engineer.access_token}`, "Content-Type": "application/json" };
    const direct = await (await fetch(`${server.apiUrl}/chats/direct?participant_id=${dispatcher.user.id}`, { headers })).json();
    const sent = await fetch(`${server.apiUrl}/chats/${direct.id}/messages`, {
      method: "POST",
      headers,
      body: JSON.stringify({ content: "Проверка из оболочки" }),
    });
    assert.equal(sent.status, 201);
    await page.until(
      `${row("Кузнецов Иван Сергеевич")}?.querySelector('[data-testid="chat-unread"]')?.textContent === "1"`,
      "the badge of the new message",
    );
    await page.until(`document.title === "(1) Orvex Chat — Мессенджер"`, "the title with the count");
    await page.until(
      `document.querySelector(".chat-row .chat-row__title")?.textContent === "Кузнецов Иван Сергеевич"`,
      "the row on top",
    );
  } finally {
    page.close?.();
  }
});
