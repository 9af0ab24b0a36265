// The desktop integration of the cabinet in Chromium: the update dialog's preview in a browser,
// and, with a stand-in for the shell's bridge object, the offer, download and restart and the
// program's version on the profile page.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { DEMO, signIn, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

test("a browser page with ?previewUpdate=1 shows the update dialog with a simulated download", async () => {
  const page = await s.newPage();
  await signIn(page, DEMO.admin);
  // Without the switch a browser never offers an update.
  await page.getByRole("navigation", { name: "Разделы кабинета" }).waitFor();
  await page.waitForTimeout(300);
  assert.equal(await page.getByRole("dialog", { name: "Новая версия Orvex" }).count(), 0);

  await page.goto("/cabinet/?previewUpdate=1");
  const dialog = page.getByRole("dialog", { name: "Новая версия Orvex" });
  await dialog.waitFor();
  await dialog.getByText("После установки потребуется перезапуск.").waitFor();
  await dialog.getByText(/^Версия \d+\.\d+\.\d+$/).waitFor();

  await dialog.getByRole("button", { name: "Обновить приложение" }).click();
  await dialog.getByText("Загрузка и установка обновления…").waitFor();
  await dialog.getByText("Обновление приложения").waitFor();
  assert.equal(await dialog.getByRole("button", { name: "Позже" }).isDisabled(), true);

  const ready = page.getByRole("dialog", { name: "Обновление готово" });
  await ready.getByText("Обновление установлено. Сохраните работу и перезапустите приложение.").waitFor();
  await ready.getByRole("button", { name: "Перезапустить" }).click();
  await ready.waitFor({ state: "hidden" });
});

// What the shell's bridge offers pages, reduced to the commands this flow uses.
function fakeShell() {
  const calls = [];
  const listeners = new Map();
  let finish;
  const answers = {
    "app:version": () => "1.0.6",
    "updater:check": () => ({ rid: 1, version: "1.0.7", notes: "", pubDate: "2026-12-01T00:00:00Z" }),
    "resources:close": () => null,
    "updater:download_and_install": () => {
      setTimeout(() => emit("updater:event", { rid: 1, event: "Started", contentLength: 1000 }), 50);
      setTimeout(() => emit("updater:event", { rid: 1, event: "Progress", chunkLength: 400 }), 100);
      return new Promise((resolve) => (finish = resolve));
    },
    "process:restart": () => null,
  };
  function emit(name, payload) {
    for (const l of listeners.get(name) || []) l(payload);
  }
  window.__shell = { calls, finish: () => finish && finish(null) };
  window.orvexShell = {
    invoke(command, args) {
      calls.push(command);
      const answer = answers[command];
      return answer ? Promise.resolve(answer(args)) : Promise.reject("unknown command " + command);
    },
    listen(name, listener) {
      listeners.set(name, [...(listeners.get(name) || []), listener]);
      return () => listeners.set(name, (listeners.get(name) || []).filter((l) => l !== listener));
    },
  };
}

test("inside the shell the cabinet offers the update, installs, restarts, and shows the version", async () => {
  const page = await s.newPage();
  await page.addInitScript(fakeShell);
  await signIn(page, DEMO.admin);

  const dialog = page.getByRole("dialog", { name: "Новая версия Orvex" });
  await dialog.getByText("Версия 1.0.7").waitFor();
  await dialog.getByRole("button", { name: "Обновить приложение" }).click();
  await dialog.getByText("40%").waitFor();
  await page.evaluate(() => window.__shell.finish());

  const ready = page.getByRole("dialog", { name: "Обновление готово" });
  await ready.getByRole("button", { name: "Перезапустить" }).click();
  await page.waitForFunction(() => window.__shell.calls.includes("process:restart"));
  assert.deepEqual(
    (await page.evaluate(() => window.__shell.calls)).filter((c) => c.startsWith("updater:")),
    ["updater:check", "updater:download_and_install"],
  );

  await page.goto("/cabinet/profile/");
  await page.getByText("Версия 1.0.6").waitFor();
  assert.equal(await page.evaluate(() => navigator.serviceWorker.getRegistrations().then((r) => r.length)), 0);
});
