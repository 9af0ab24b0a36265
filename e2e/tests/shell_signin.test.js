// The identity provider's sign-in inside the real desktop shell: the embedded sign-in page sends
// the provider the public site's "/login" as its return, the shell forwards that return into the
// embedded "/login/", and the page finishes the sign-in on the cabinet; the ticket list and a
// ticket's page then work in the shell's engine, a section chunk that fails to arrive from the
// packed site is contained in its tab until "Повторить" fetches it again, and linking the
// identity again from the privacy page returns through the public site's page too.
//
// The shell's pages are pointed at this file's own server through ORVEX_API_BASE.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startServer } from "../lib/harness.js";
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

test("signing in with the identity provider inside the shell comes back through the public site's page", async (t) => {
  if (skipReason) return t.skip(skipReason);
  shell = await startShell(server.baseUrl);
  const page = await attach(shell.debugPort, (url) => url.startsWith("orvex://app"));
  try {
    await page.until(
      `location.pathname === "/login/" && [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Яндекс ID")`,
      "the embedded sign-in page",
    );
    await page.evaluate(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Яндекс ID").click()`);
    const authorize = new URL(
      await page.until(
        `[...document.querySelectorAll("h1,h2")].some((h) => h.textContent.includes("Локальный Яндекс ID")) && location.href`,
        "the provider's page",
      ),
    );
    assert.equal(authorize.searchParams.get("redirect_uri"), "https://orvex.ru/login");
    assert.equal(authorize.searchParams.get("code_challenge_method"), "S256");
    await page.evaluate(`(() => {
      const label = [...document.querySelectorAll("label")].find((l) => l.textContent.includes("Логин Яндекс ID"));
      (label.control || label.querySelector("input")).value = "admin.yandex";
      [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Разрешить").click();
    })()`);
    const landed = await page.until(`location.href.startsWith("orvex://app/cabinet") && location.href`, "the cabinet");
    assert.match(landed, /^orvex:\/\/app\/cabinet\//);
    const login = await page.evaluate(`JSON.parse(localStorage.getItem("orvex-auth-v2") || "null")?.sessions?.[0]?.user?.login`);
    assert.equal(login, "admin");

    // The day's work in the shell's engine: the ticket list from the API, then a ticket's page.
    await page.evaluate(`location.assign("/cabinet/tickets/")`);
    const id = await page.until(`document.querySelector(".ticket-row[data-ticket-id]")?.dataset.ticketId`, "the ticket list");
    await page.evaluate(`location.assign("/cabinet/tickets/view/?id=${id}")`);
    const number = await page.until(
      `document.querySelector('.ticket-page[data-ticket-id="${id}"] .ticket-page__number')?.textContent`,
      "the ticket page",
    );
    assert.match(number, /^№ \d+$/);

    // The create page's chunk (not fetched before on this run, so no cache answers for it) fails
    // to arrive from the packed site: the tab shows the failure, the sidebar stays, and
    // "Повторить" fetches it again once it is served.
    let failed = 0;
    page.on("Fetch.requestPaused", ({ requestId }) => {
      failed += 1;
      void page.send("Fetch.failRequest", { requestId, errorReason: "ConnectionReset" });
    });
    await page.send("Fetch.enable", { patterns: [{ urlPattern: "*/assets/cabinet-tickets-create-*" }] });
    await page.evaluate(`location.assign("/cabinet/tickets/create/")`);
    await sleep(500); // let the old document go before asking the new one
    await page.until(
      `document.querySelector('[role="tabpanel"]:not([hidden]) .cabinet-screen-error')?.textContent.includes("Не удалось открыть раздел.")`,
      "the contained failure of the create page",
    );
    assert.ok(failed >= 1, "the chunk was asked for and failed");
    assert.ok(await page.evaluate(`!!document.querySelector('nav[aria-label="Разделы кабинета"]')`));
    await page.send("Fetch.disable");
    await page.evaluate(
      `[...document.querySelectorAll('[role="tabpanel"]:not([hidden]) .cabinet-screen-error button')].find((b) => b.textContent.trim() === "Повторить").click()`,
    );
    const again = await page.until(
      `document.querySelector('.ticket-create-page h2')?.textContent`,
      "the create page after «Повторить»",
    );
    assert.equal(again, "Новая заявка");

    // Linking the identity from the privacy page comes back through the public site's page too.
    const button = (text) => `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "${text}")`;
    await page.evaluate(`location.assign("/cabinet/privacy/")`);
    await page.until(`!!${button("Отвязать")}`, "the privacy page with the linked identity");
    await page.evaluate(`${button("Отвязать")}.click()`);
    await page.until(`!!document.querySelector(".ant-modal .ant-btn-dangerous")`, "the confirmation");
    await page.evaluate(`document.querySelector(".ant-modal .ant-btn-dangerous").click()`);
    await page.until(`!!${button("Связать")}`, "the unlinked identity");
    await page.evaluate(`${button("Связать")}.click()`);
    const linkAuthorize = new URL(
      await page.until(
        `[...document.querySelectorAll("h1,h2")].some((h) => h.textContent.includes("Локальный Яндекс ID")) && location.href`,
        "the provider's page for the link",
      ),
    );
    assert.equal(linkAuthorize.searchParams.get("redirect_uri"), "https://orvex.ru/login");
    await page.evaluate(`(() => {
      const label = [...document.querySelectorAll("label")].find((l) => l.textContent.includes("Логин Яндекс ID"));
      (label.control || label.querySelector("input")).value = "admin.yandex";
      [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Разрешить").click();
    })()`);
    const linked = await page.until(
      `document.body.textContent.includes("Яндекс ID связан с аккаунтом.") && !!${button("Отвязать")} && location.href`,
      "the finished link",
    );
    assert.equal(linked, "orvex://app/cabinet/privacy/");
  } finally {
    page.close();
  }
});
