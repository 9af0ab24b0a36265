// The messenger's chat list in Chromium against the local server: the list draws from the device
// cache after a reload without network, stays current through the updates feed (a colleague's
// message raises the row with its badge and the window title), list actions (mute, the pin
// limit), the connection status line, and the server refusing bad messages.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { apiSignIn, signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

const BASE_TITLE = "Orvex Chat — Мессенджер";

async function api(token, method, path, body) {
  const response = await fetch(`${s.server.apiUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body ? { "Content-Type": "application/json" } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

async function openList(login) {
  const opened = await signedInPage(s, login);
  await opened.page.goto("/cabinet/chat/");
  await row(opened.page, "Диспетчерская").waitFor();
  return opened;
}

const row = (page, title) => page.locator(`.chat-row[data-title="${title}"]`);
/** Picks an item of a row's menu and waits for the menu to close. */
async function rowAction(page, title, ...path) {
  await row(page, title).getByRole("button", { name: "Действия с чатом" }).click();
  for (const [i, name] of path.entries()) {
    const last = i === path.length - 1;
    const item = page.getByRole("menuitem", { name, exact: last }).last();
    if (!last) await item.hover();
    else await item.click();
  }
  await page.waitForFunction(() => document.querySelectorAll(".ant-dropdown:not(.ant-dropdown-hidden)").length === 0);
}
const rowTitles = (page) => page.locator(".chat-row .chat-row__title").allTextContents();

test("the dispatcher's list shows from the device cache after a reload without network", async () => {
  const { page } = await openList("dispatcher");
  const before = await rowTitles(page);
  assert.ok(before.includes("Кузнецов Иван Сергеевич"), before.join(", "));
  assert.ok(!before.includes("Системные уведомления"), "the system account's chat stays out");
  // The cache writes at once when the page hides.
  await page.evaluate(() => window.dispatchEvent(new Event("pagehide")));
  await page.waitForFunction(
    () =>
      new Promise((resolve) => {
        const open = indexedDB.open("orvex-chat-cache", 1);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains("entries")) return resolve(false);
          const req = db.transaction("entries").objectStore("entries").getAllKeys();
          req.onsuccess = () => resolve(req.result.some((k) => String(k).endsWith("|chats")));
          req.onerror = () => resolve(false);
        };
        open.onerror = () => resolve(false);
      }),
  );
  const context = page.context();
  await context.route("**/api/v1/**", (route) => route.abort("internetdisconnected"));
  await context.routeWebSocket(/\/ws/, (ws) => ws.close());
  await page.reload();
  await row(page, "Диспетчерская").waitFor();
  assert.deepEqual(new Set(await rowTitles(page)), new Set(before));
  await context.unrouteAll({ behavior: "ignoreErrors" });
  await page.close();
});

test("a colleague's message raises the row with badge 1 and the title count, without a reload", async () => {
  const { page } = await openList("dispatcher");
  const engineer = await apiSignIn(s.server, "engineer");
  const dispatcher = await apiSignIn(s.server, "dispatcher");
  const direct = await api(engineer.access_token, "GET", `/chats/direct?participant_id=${dispatcher.user.id}`);
  assert.equal(direct.status, 200);
  await page.waitForFunction((t) => document.title === t, BASE_TITLE);
  const sent = await api(engineer.access_token, "POST", `/chats/${direct.body.id}/messages`, {
    content: "Лифт на Садовой запущен",
    temp_id: "e2e-1",
  });
  assert.equal(sent.status, 201);
  const engineerRow = row(page, "Кузнецов Иван Сергеевич");
  await engineerRow.getByTestId("chat-unread").filter({ hasText: "1" }).waitFor();
  await engineerRow.getByText("Лифт на Садовой запущен").waitFor();
  await page.waitForFunction((t) => document.title === `(1) ${t}`, BASE_TITLE);
  assert.equal((await rowTitles(page))[0], "Кузнецов Иван Сергеевич");

  // Muting drops the count from the title.
  await rowAction(page, "Кузнецов Иван Сергеевич", "Без звука", "1 час");
  await page.waitForFunction((t) => document.title === t, BASE_TITLE);
  const stored = await api(dispatcher.access_token, "GET", `/chats/${direct.body.id}`);
  assert.equal(stored.body.muted, true);
  assert.ok(stored.body.mutedUntil);
  await page.close();
});

test("a sixth pin shows the limit dialog; going offline shows the waiting line", async () => {
  const dispatcher = await apiSignIn(s.server, "dispatcher");
  for (let i = 1; i <= 3; i++)
    await s.server.control.call("POST", "/chats", {
      company: "demo",
      creator: "dispatcher",
      title: `Бригада ${i}`,
      members: ["engineer"],
      messages: [{ sender: "engineer", content: `сообщение ${i}` }],
    });
  const { page } = await openList("dispatcher");
  await row(page, "Бригада 3").waitFor();
  const titles = (await rowTitles(page)).slice(0, 6);
  assert.equal(titles.length, 6);
  for (const title of titles.slice(0, 5)) {
    await rowAction(page, title, "Закрепить");
    await row(page, title).getByLabel("Закреплён").waitFor();
  }
  await rowAction(page, titles[5], "Закрепить");
  await page.getByRole("dialog").getByText("Не больше 5 закрепленных").waitFor();
  await page.getByRole("button", { name: "Понятно" }).click();
  const pinned = (await api(dispatcher.access_token, "GET", "/chats")).body.filter((c) => c.pinned);
  assert.equal(pinned.length, 5);

  await page.context().setOffline(true);
  await page.getByRole("status").filter({ hasText: "Ожидание сети…" }).waitFor();
  await page.context().setOffline(false);
  await page.close();
});

test("bad messages are refused and nothing is stored", async () => {
  const dispatcher = await apiSignIn(s.server, "dispatcher");
  const list = (await api(dispatcher.access_token, "GET", "/chats")).body;
  const room = list.find((c) => c.title === "Диспетчерская");
  const before = (await api(dispatcher.access_token, "GET", `/chats/${room.id}/messages?limit=100`)).body.length;
  for (const body of [{ type: "sticker", content: "x" }, { content: "   " }]) {
    const answer = await api(dispatcher.access_token, "POST", `/chats/${room.id}/messages`, body);
    assert.equal(answer.status, 422, JSON.stringify(body));
    assert.ok(answer.body.message);
  }
  // A chat of the other demo company does not exist for a member of this one.
  const north = await s.server.control.call("POST", "/chats", {
    company: "demo-north",
    creator: "multi",
    title: "Север",
    messages: [{ sender: "multi", content: "только для севера" }],
  });
  assert.equal((await api(dispatcher.access_token, "GET", `/chats/${north.chatId}`)).status, 404);
  const foreign = await api(dispatcher.access_token, "POST", `/chats/${north.chatId}/messages`, { content: "чужой" });
  assert.equal(foreign.status, 404);
  const after = (await api(dispatcher.access_token, "GET", `/chats/${room.id}/messages?limit=100`)).body.length;
  assert.equal(after, before);
  const multi = await apiSignIn(s.server, "multi", { company: "demo-north" });
  const northMessages = (await api(multi.access_token, "GET", `/chats/${north.chatId}/messages`)).body;
  assert.deepEqual(
    northMessages.map((m) => m.content),
    ["только для севера"],
  );
});

test("a suggested folder becomes a tab and is saved; the search opens a direct chat with a colleague", async () => {
  const { page, token } = await openList("dispatcher");
  await page.getByRole("tab", { name: "Личные" }).waitFor();
  await page.getByRole("button", { name: "Настройки списка" }).click();
  await page.getByRole("menuitem", { name: "Новая папка" }).click();
  const dialog = page.getByRole("dialog", { name: "Новая папка" });
  await dialog.getByText("Новые сообщения из всех чатов").click();
  // Titles are kept to 12 characters, the suggested one included.
  await page.getByRole("tab", { name: /^Непрочитанн/ }).waitFor();
  await page.waitForFunction(async (t) => {
    const answer = await fetch("/api/v1/users/me/appearance", { headers: { Authorization: `Bearer ${t}` } });
    const body = await answer.json();
    return (body.appearance?.chatFolders?.items ?? []).some((f) => f.id === "unread" && f.excludeRead === true);
  }, token);

  await page.getByLabel("Поиск чатов и сотрудников").fill("Лебедев");
  await page.getByRole("button", { name: "Лебедев Николай Викторович" }).click();
  await page.waitForURL(/\/cabinet\/chat\/view\/\?id=/);
  const id = new URL(page.url()).searchParams.get("id");
  const chat = await api(token, "GET", `/chats/${id}`);
  assert.equal(chat.status, 200);
  assert.equal(chat.body.type, "direct");
  assert.equal(chat.body.title, "Лебедев Николай Викторович");
  await page.close();
});

test("a chat's picture in its row comes through the media loader once, then from the device", async () => {
  const dispatcher = await apiSignIn(s.server, "dispatcher");
  const engineer = await apiSignIn(s.server, "engineer");
  const form = new FormData();
  form.set("context", "chat");
  // A 1×1 PNG: the avatar shows only a picture that decodes.
  const png = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
    "base64",
  );
  form.set("file", new Blob([png], { type: "image/png" }), "brigade.png");
  const uploaded = await fetch(`${s.server.apiUrl}/upload`, {
    method: "POST",
    headers: { Authorization: `Bearer ${dispatcher.access_token}` },
    body: form,
  });
  assert.equal(uploaded.status, 200);
  const { key } = await uploaded.json();
  const made = await api(dispatcher.access_token, "POST", "/chats", {
    type: "group",
    title: "Бригада с фото",
    participant_ids: [String(engineer.user.id)],
    imageUrl: key,
  });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  const posted = await api(dispatcher.access_token, "POST", `/chats/${made.body.id}/messages`, {
    content: "Фото бригады",
    temp_id: "e2e-picture",
  });
  assert.equal(posted.status, 201);
  await s.server.control.call("DELETE", "/files/counters");
  const downloads = async () =>
    (await s.server.control.call("GET", `/files/counters?key=${encodeURIComponent(key)}`)).total;

  const opened = await signedInPage(s, "dispatcher");
  const { page } = opened;
  const asked = [];
  page.on("request", (request) => {
    if (request.url().includes(`/files/${key}`)) asked.push(request.allHeaders().then((h) => ({ url: request.url(), h })));
  });
  await page.goto("/cabinet/chat/");
  const picture = row(page, "Бригада с фото").locator(".ant-avatar img");
  const drawn = async () => {
    await picture.waitFor();
    return picture.getAttribute("src");
  };
  assert.match(await drawn(), /^blob:/, "the row draws the loader's object URL");
  assert.equal(await downloads(), 1);
  // The loader asks with the bearer header, never with the token in the address.
  const requests = await Promise.all(asked);
  assert.equal(requests.length, 1);
  assert.ok(!requests[0].url.includes("token="), requests[0].url);
  assert.match(requests[0].h.authorization ?? "", /^Bearer /);

  // Kept in the account's avatar cache: after a reload the row draws it without a download.
  await page.waitForFunction(async () => {
    for (const name of await caches.keys())
      if (name.endsWith(":chat-avatars") && (await (await caches.open(name)).keys()).length > 0) return true;
    return false;
  });
  await page.reload();
  assert.match(await drawn(), /^blob:/);
  assert.equal(await downloads(), 1);
  await page.close();
});
