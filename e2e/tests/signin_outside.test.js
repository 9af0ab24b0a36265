// Sign-in through outside parties: the QR code confirmed from a second signed-in page, the
// local identity provider (PKCE, state), the messenger link, and a passkey held by Chromium's
// virtual authenticator.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { generateKeyPairSync, randomBytes } from "node:crypto";
import { savedAccounts, signIn, startSession, DEMO_PASSWORD } from "../lib/harness.js";

let s;

before(async () => {
  s = await startSession();
});
after(async () => {
  await s?.stop();
});

async function openLogin(page, url = "/login/") {
  await page.goto(url);
  await page.getByRole("heading", { name: "Вход в кабинет Orvex" }).waitFor();
}

/** The token in the QR code's address ("…/link?dl=<token>"). */
async function qrToken(page) {
  const img = page.getByRole("img", { name: "QR-код для входа" });
  await img.waitFor();
  const link = new URL(await img.getAttribute("data-link"));
  assert.equal(link.pathname, "/link");
  return link.searchParams.get("dl");
}

/** The phone's side: a signed-in page settles the device link with its own session. */
async function settle(phone, token, action) {
  return phone.evaluate(
    async ({ token, action }) => {
      const saved = JSON.parse(localStorage.getItem("orvex-auth-v2"));
      const session = saved.sessions.find((x) => x.id === saved.activeId);
      const response = await fetch(`/api/v1/auth/device-link/${action}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${session.accessToken}` },
        body: JSON.stringify({ token }),
      });
      return response.status;
    },
    { token, action },
  );
}

test("a QR code confirmed on a second signed-in page signs the first one in; a refusal asks for a new code", async () => {
  const phone = await s.newPage();
  await signIn(phone, { login: "admin", password: DEMO_PASSWORD });

  const page = await s.newPage();
  await openLogin(page);
  await page.getByRole("heading", { name: "Вход с телефона" }).waitFor();
  const token = await qrToken(page);
  assert.equal(await settle(phone, token, "approve"), 200);
  await page.waitForURL(/\/cabinet\/$/);
  const saved = await savedAccounts(page);
  assert.equal(saved.sessions.length, 1);
  assert.equal(saved.sessions[0].company, "demo");
  // The code is spent: it cannot be approved again.
  assert.equal(await settle(phone, token, "approve"), 400);

  const other = await s.newPage();
  await openLogin(other);
  const refused = await qrToken(other);
  assert.equal(await settle(phone, refused, "reject"), 200);
  await other.getByRole("heading", { name: "Вход отменен" }).waitFor();
  await other.getByText("На телефоне вход отклонен. Для новой попытки нужен новый QR-код.").waitFor();
  await other.getByRole("button", { name: "Обновить QR-код" }).click();
  await other.getByRole("heading", { name: "Вход с телефона" }).waitFor();
  assert.notEqual(await qrToken(other), refused);
  assert.equal(await savedAccounts(other), null);
});

test("a narrow window shows no QR panel", async () => {
  const page = await s.newPage();
  await page.setViewportSize({ width: 980, height: 800 });
  await openLogin(page);
  await page.waitForTimeout(300);
  assert.equal(await page.getByRole("img", { name: "QR-код для входа" }).count(), 0);
});

test("the identity provider signs in through the local provider; a tampered state signs nobody in", async () => {
  const page = await s.newPage();
  await openLogin(page, "/login/?next=%2Fcabinet%2Ftickets%2F");
  await page.getByRole("button", { name: "Яндекс ID" }).click();
  await page.getByRole("heading", { name: "Локальный Яндекс ID" }).waitFor();
  const authorize = new URL(page.url());
  assert.equal(authorize.searchParams.get("code_challenge_method"), "S256");
  assert.match(authorize.searchParams.get("state"), /^w\./);
  await page.getByLabel("Логин Яндекс ID").fill("admin.yandex");
  await page.getByRole("button", { name: "Разрешить" }).click();
  await page.waitForURL(/\/cabinet\/tickets\/$/);
  assert.equal((await savedAccounts(page)).sessions[0].company, "demo");
  assert.equal(await page.evaluate(() => sessionStorage.getItem("orvex-yandex-web")), null);

  const forged = await s.newPage();
  await openLogin(forged);
  await forged.getByRole("button", { name: "Яндекс ID" }).click();
  await forged.getByRole("heading", { name: "Локальный Яндекс ID" }).waitFor();
  await forged.getByLabel("Логин Яндекс ID").fill("admin.yandex");
  // Someone swaps the state on the way back.
  await forged.evaluate(() => {
    document.querySelector('input[name="state"]').value = "w.forged";
  });
  await forged.getByRole("button", { name: "Разрешить" }).click();
  await forged.getByRole("alert").filter({ hasText: "Не удалось подтвердить вход через Яндекс ID. Начните вход заново." }).waitFor();
  assert.equal(new URL(forged.url()).search, "");
  assert.equal(await savedAccounts(forged), null);
});

test("the messenger link waits for the confirmation in the messenger", async () => {
  const page = await s.newPage();
  await openLogin(page);
  await page.getByRole("button", { name: "MAX", exact: true }).click();
  await page.getByRole("heading", { name: "Другой способ входа" }).waitFor();
  await page.getByText("MAX должен быть связан с аккаунтом Orvex.").waitFor();
  await page.getByText("Ожидание подтверждения в MAX…").waitFor();
  const deepLink = new URL(await page.getByRole("link", { name: "Открыть MAX" }).getAttribute("href"));
  assert.equal(deepLink.protocol, "https:");
  await page.waitForTimeout(2_500); // at least one "pending" poll
  assert.match(page.url(), /\/login\//);
  await s.server.control.call("POST", "/signin/max/confirm", { token: deepLink.searchParams.get("start"), maxUser: "admin.max" });
  await page.waitForURL(/\/cabinet\/$/);
  assert.equal((await savedAccounts(page)).sessions.length, 1);
});

test("a passkey in Chromium's virtual authenticator signs in", async () => {
  const { publicKey, privateKey } = generateKeyPairSync("ec", { namedCurve: "P-256" });
  const credentialId = randomBytes(16);
  const registered = await s.server.control.call("POST", "/signin/passkey", {
    login: "admin",
    credentialId: credentialId.toString("base64url"),
    publicKey: publicKey.export({ type: "spki", format: "der" }).toString("base64url"),
  });
  const page = await s.newPage();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("WebAuthn.enable");
  const { authenticatorId } = await cdp.send("WebAuthn.addVirtualAuthenticator", {
    options: {
      protocol: "ctap2",
      transport: "internal",
      hasResidentKey: true,
      hasUserVerification: true,
      isUserVerified: true,
      automaticPresenceSimulation: true,
    },
  });
  await cdp.send("WebAuthn.addCredential", {
    authenticatorId,
    credential: {
      credentialId: credentialId.toString("base64"),
      isResidentCredential: true,
      rpId: registered.rpId,
      privateKey: privateKey.export({ type: "pkcs8", format: "der" }).toString("base64"),
      userHandle: Buffer.from(registered.userHandle, "base64url").toString("base64"),
      signCount: 0,
    },
  });
  // Passkeys need a domain, so this page is opened on "localhost".
  await openLogin(page, `http://localhost:${s.server.port}/login/`);
  await page.getByRole("button", { name: "Ключ доступа" }).click();
  await page.waitForURL(/\/cabinet\/$/);
  assert.equal((await savedAccounts(page)).sessions[0].company, "demo");
  const { credentials } = await cdp.send("WebAuthn.getCredentials", { authenticatorId });
  assert.ok(credentials[0].signCount >= 1);
});

test("inside the desktop shell the passkey button is not offered", async () => {
  const page = await s.newPage();
  await page.addInitScript(() => {
    window.orvexShell = {};
  });
  await openLogin(page);
  await page.getByRole("button", { name: "Яндекс ID" }).waitFor();
  assert.equal(await page.getByRole("button", { name: "Ключ доступа" }).count(), 0);
});
