// The user's appearance document across two browser contexts (two devices) of one user: a change
// made on one (through the account menu's switch) or through the API turns the other page dark
// and back without a reload; an oversized change is refused with 413 and changes neither page,
// and the next valid edit still goes through.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { signedInPage, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

/** A cabinet page of the user in a context of its own, with the store's test hook. */
async function device(login) {
  const opened = await signedInPage(s, login, { e2eHooks: true });
  await opened.page.goto("/cabinet/");
  await opened.page.getByRole("navigation", { name: "Разделы кабинета" }).waitFor();
  await opened.page.waitForFunction(() => window.orvexAppearance?.store.state.getState().synced === true);
  // Set once: still there after the flow means the page never reloaded.
  await opened.page.evaluate(() => {
    window.__sameDocument = true;
  });
  return opened;
}

const themeOf = (page) => page.evaluate(() => document.documentElement.dataset.theme);
const frameColour = (page) => page.evaluate(() => getComputedStyle(document.querySelector(".cabinet")).backgroundColor);
const themeIs = (page, theme) =>
  page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme, { timeout: 15_000 });

async function api(token, method, body) {
  const response = await fetch(`${s.server.apiUrl}/users/me/appearance`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body ? { "Content-Type": "application/json" } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  return { status: response.status, body: await response.json() };
}

test("the switch on one device and a change through the API turn the other page dark and light again", async () => {
  const first = await device("dispatcher");
  const second = await device("dispatcher");
  assert.equal(await themeOf(first.page), "light");
  const lightColour = await frameColour(first.page);

  // The second device's account menu offers the night theme.
  await second.page.getByRole("button", { name: "Меню аккаунта" }).click();
  await second.page.getByRole("menuitem", { name: "Ночная тема" }).click();
  await themeIs(second.page, "dark");
  await themeIs(first.page, "dark");
  assert.notEqual(await frameColour(first.page), lightColour);
  // The kit's own parts follow its dark algorithm: the menu now offers the light theme on a dark
  // surface.
  await second.page.getByRole("button", { name: "Меню аккаунта" }).click();
  await second.page.getByRole("menuitem", { name: "Светлая тема" }).waitFor();
  const menuColour = await second.page.evaluate(() => getComputedStyle(document.querySelector(".ant-dropdown-menu")).backgroundColor);
  assert.notEqual(menuColour, "rgb(255, 255, 255)");
  await second.page.keyboard.press("Escape");
  assert.deepEqual((await api(first.token, "GET")).body.appearance, { night: { forced: true } });

  // Removing `night.forced` elsewhere (the API here) turns both light again.
  const removed = await api(first.token, "PATCH", { night: { forced: null } });
  assert.equal(removed.status, 200);
  await themeIs(first.page, "light");
  await themeIs(second.page, "light");
  assert.equal(await frameColour(first.page), lightColour);
  for (const { page } of [first, second]) assert.equal(await page.evaluate(() => window.__sameDocument), true);
});

test("an oversized change gets 413 and changes neither page, and the next valid edit goes through", async () => {
  const first = await device("engineer");
  const second = await device("engineer");
  const start = await api(first.token, "PATCH", { chat: { textSizeStep: 1 } });
  assert.equal(start.status, 200);
  await first.page.waitForFunction(() => window.orvexAppearance.store.document.chat?.textSizeStep === 1);

  // Through the API: refused, nothing stored, nothing announced.
  const huge = { chatFolders: { items: [{ id: "big", title: "Папка", include: ["Ж".repeat(8_000)] }] } };
  const refused = await api(first.token, "PATCH", huge);
  assert.equal(refused.status, 413);
  assert.deepEqual((await api(first.token, "GET")).body.appearance, { chat: { textSizeStep: 1 } });

  // Through the second device's store: its edit shows at once, the server refuses it, and the
  // device takes the server's document back.
  const seen = second.page.waitForResponse((r) => r.url().endsWith("/users/me/appearance") && r.request().method() === "PATCH");
  await second.page.evaluate((patch) => window.orvexAppearance.store.apply(patch), huge);
  assert.equal((await seen).status(), 413);
  await second.page.waitForFunction(() => {
    const { document: doc, saving, error } = window.orvexAppearance.store.state.getState();
    return !doc.chatFolders && !saving && error !== null;
  });
  assert.equal(await second.page.evaluate(() => localStorage.getItem("orvex-appearance-pending")), null);

  // The next valid edit goes out and reaches the first device.
  await second.page.evaluate(() => window.orvexAppearance.store.setTextSizeStep(5));
  await first.page.waitForFunction(() => window.orvexAppearance.store.document.chat?.textSizeStep === 5, null, {
    timeout: 15_000,
  });
  assert.deepEqual((await api(first.token, "GET")).body.appearance, { chat: { textSizeStep: 5, systemTextSize: false } });
  for (const { page } of [first, second]) {
    assert.equal(await themeOf(page), "light");
    assert.equal(await page.evaluate(() => window.orvexAppearance.store.document.chatFolders), undefined);
    assert.equal(await page.evaluate(() => window.__sameDocument), true);
  }
});

test("with the updates feed running, its appearance update brings the change", async () => {
  const { page, token } = await device("manager");
  await page.evaluate(() => globalThis.orvexRealtime.start());
  await page.waitForFunction(() => globalThis.orvexRealtime.supported() === true && globalThis.orvexRealtime.connected());
  const applied = await page.evaluate(() => globalThis.orvexRealtime.applied.length);
  assert.equal((await api(token, "PATCH", { night: { forced: true } })).status, 200);
  await themeIs(page, "dark");
  // The feed's update was applied (the page reloads on it; the plain frame is ignored while the
  // feed is supported).
  assert.ok((await page.evaluate(() => globalThis.orvexRealtime.applied.length)) > applied);
  assert.equal((await api(token, "PATCH", { night: { forced: null } })).status, 200);
  await themeIs(page, "light");
});

/**
 * The colours a screen's element is drawn in: its text colour and the first opaque background
 * behind it (the element's own or an ancestor's), as [r, g, b].
 */
function drawnColours(selector) {
  const rgb = (text) => (text.match(/[\d.]+/g) ?? []).map(Number);
  const element = document.querySelector(selector);
  if (!element) return null;
  let background = null;
  for (let e = element; e && !background; e = e.parentElement) {
    const [r, g, b, a = 1] = rgb(getComputedStyle(e).backgroundColor);
    if (a > 0.5) background = [r, g, b];
  }
  return { text: rgb(getComputedStyle(element).color).slice(0, 3), background: background ?? [255, 255, 255] };
}

const luminance = ([r, g, b]) => {
  const c = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * c(r) + 0.7152 * c(g) + 0.0722 * c(b);
};
const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

test("in the night theme the modules' own screens are dark with readable texts", async () => {
  const { page, token } = await device("chief");
  assert.equal((await api(token, "PATCH", { night: { forced: true } })).status, 200);
  await themeIs(page, "dark");
  try {
    // Each screen with texts of its own stylesheet: titles, muted facts and tabs.
    const screens = [
      { address: "/cabinet/journals/", probes: [".jr-card", ".jr-card__sub"] },
      { address: "/cabinet/keys/", probes: [".keys-page h2", ".jr-count"] },
      { address: "/cabinet/work/", probes: [".mt-work-tab", ".mt-work-tab__count", ".mt-tabs__tab"] },
      { address: "/cabinet/objects/", probes: [".catalog-row-title", ".catalog-row-sub"] },
    ];
    for (const { address, probes } of screens) {
      await page.goto(address);
      for (const probe of probes) {
        await page.locator(probe).first().waitFor();
        const drawn = await page.evaluate(drawnColours, probe);
        assert.ok(luminance(drawn.background) < 0.05, `${address} ${probe}: background ${drawn.background}`);
        const ratio = contrast(drawn.text, drawn.background);
        assert.ok(ratio >= 4.5, `${address} ${probe}: text ${drawn.text} on ${drawn.background}, ${ratio.toFixed(1)}:1`);
      }
    }
  } finally {
    assert.equal((await api(token, "PATCH", { night: { forced: null } })).status, 200);
  }
});
