// Sign-in flows of the demo: password, second factor with company choice, e-mail code from the
// outbox, a wrong password's message, recovery and invitation links, registration of a company
// with its requisites, and joining a team by link.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { DEMO_PASSWORD, codeOf, linkOf, savedAccounts, signIn, startSession, totpCode } from "../lib/harness.js";

let s;
const password = DEMO_PASSWORD;

before(async () => {
  s = await startSession();
});
after(async () => {
  await s?.stop();
});

async function openLogin(page, next) {
  await page.goto(next ? `/login/?next=${encodeURIComponent(next)}` : "/login/");
  await page.getByRole("heading", { name: "Вход в кабинет Orvex" }).waitFor();
}

test("password sign-in opens the cabinet and saves the session", async () => {
  const page = await s.newPage();
  await signIn(page, { login: "admin", password });
  assert.match(new URL(page.url()).pathname, /^\/cabinet\/$/);
  const saved = await savedAccounts(page);
  assert.equal(saved.sessions.length, 1);
  assert.equal(saved.activeId, saved.sessions[0].id);
  assert.equal(saved.sessions[0].company, "demo");
});

test("a wrong password is refused in Russian and nothing is saved", async () => {
  const page = await s.newPage();
  await openLogin(page);
  await page.getByRole("button", { name: "Войти по паролю" }).click();
  await page.getByLabel("Почта или логин").fill("dispatcher");
  await page.getByLabel("Пароль").fill("not-the-password");
  await page.getByRole("button", { name: "Войти", exact: true }).click();
  await page.getByRole("alert").filter({ hasText: "Неверный логин или пароль." }).waitFor();
  assert.equal(new URL(page.url()).pathname, "/login/");
  assert.equal(await savedAccounts(page), null);
});

test("second factor, then the choice of company, lands on the next page in that company", async () => {
  const { secret } = await s.server.control.call("GET", "/signin/totp?login=secure");
  const page = await s.newPage();
  await openLogin(page, "/cabinet/tickets/?add=1&view=mine");
  await page.getByRole("button", { name: "Войти по паролю" }).click();
  await page.getByLabel("Почта или логин").fill("secure");
  await page.getByLabel("Пароль").fill(password);
  await page.getByRole("button", { name: "Войти", exact: true }).click();
  await page.getByRole("heading", { name: "Подтверждение входа" }).waitFor();
  const { now_ms } = await s.server.control.call("GET", "/clock");
  await page.getByLabel("Код подтверждения").fill(await totpCode(secret, now_ms));
  await page.getByRole("button", { name: "Войти", exact: true }).click();
  await page.getByRole("heading", { name: "Выбор компании" }).waitFor();
  await page.getByRole("button", { name: "Лифт-Сервис Север" }).click();
  await page.waitForURL(/\/cabinet\/tickets\//);
  assert.equal(new URL(page.url()).search, "?view=mine");
  const saved = await savedAccounts(page);
  assert.equal(saved.sessions[0].company, "demo-north");
});

test("e-mail code sign-in with the code from the outbox", async () => {
  const page = await s.newPage();
  await openLogin(page);
  await page.getByLabel("Почта").fill("engineer@demo.orvex.local");
  await page.getByRole("button", { name: "Получить код" }).click();
  await page.getByText("Если такой аккаунт существует, код отправлен на engineer@demo.orvex.local.").waitFor();
  await page.getByText(/Повторная отправка через 0:\d\d|1:00/).waitFor();
  const mail = await s.server.control.lastMail("engineer@demo.orvex.local");
  await page.getByLabel("Код из письма").fill(codeOf(mail));
  await page.getByRole("button", { name: "Войти", exact: true }).click();
  await page.waitForURL(/\/cabinet\//);
  const saved = await savedAccounts(page);
  assert.equal(saved.sessions[0].user.login, "engineer");
});

test("recovery through the reset link sets a new password and signs in", async () => {
  const page = await s.newPage();
  await openLogin(page);
  await page.getByRole("button", { name: "Войти по паролю" }).click();
  await page.getByRole("button", { name: "Забыли пароль?" }).click();
  await page.getByRole("heading", { name: "Восстановление пароля" }).waitFor();
  await page.getByLabel("Почта").fill("accountant@demo.orvex.local");
  await page.getByRole("button", { name: "Получить ссылку" }).click();
  await page.getByRole("heading", { name: "Письмо для восстановления" }).waitFor();

  const link = linkOf(await s.server.control.lastMail("accountant@demo.orvex.local"), "/reset-password/");
  await page.goto(link.pathname + link.search);
  await page.getByRole("heading", { name: "Новый пароль" }).waitFor();
  const fresh = "бухгалтерия-2026";
  await page.getByLabel("Новый пароль", { exact: true }).fill("123456");
  await page.getByLabel("Повторите пароль").fill("123456");
  await page.getByRole("button", { name: "Сохранить пароль" }).click();
  await page.getByText("Такой пароль слишком часто встречается. Выберите другой.").waitFor();
  await page.getByLabel("Новый пароль", { exact: true }).fill(fresh);
  await page.getByLabel("Повторите пароль").fill(fresh);
  await page.getByRole("button", { name: "Сохранить пароль" }).click();
  await page.waitForURL(/\/cabinet\/$/);

  // The link is spent; the new password works on the sign-in screen.
  const again = await s.newPage();
  await again.goto(link.pathname + link.search);
  await again.getByLabel("Новый пароль", { exact: true }).fill("другой-пароль-9");
  await again.getByLabel("Повторите пароль").fill("другой-пароль-9");
  await again.getByRole("button", { name: "Сохранить пароль" }).click();
  await again.getByText(/Ссылка уже использована или устарела/).waitFor();
  await signIn(again, { login: "accountant", password: fresh });
});

test("registration of a new company fills the requisites by INN and opens its cabinet", async () => {
  const page = await s.newPage();
  await openLogin(page);
  await page.getByRole("button", { name: "Регистрация" }).click();
  await page.getByRole("heading", { name: "Выбор роли" }).waitFor();
  await page.getByRole("radio", { name: /Подключить компанию/ }).click();
  await page.getByRole("button", { name: "Продолжить регистрацию" }).click();
  await page.getByText("Подключить компанию", { exact: true }).waitFor();
  await page.getByLabel("Имя и фамилия").fill("Соколов Андрей");
  await page.getByLabel("Почта").fill("sokolov@liftremont.ru");
  await page.getByLabel("Пароль").fill("лифтремонт-1");
  await page.getByText("Подходит").waitFor();
  await page.getByRole("button", { name: "Получить код" }).click();
  await page.getByRole("heading", { name: "Подтверждение почты" }).waitFor();
  await page.getByLabel("Код из письма").fill(codeOf(await s.server.control.lastMail("sokolov@liftremont.ru")));
  await page.getByRole("button", { name: "Создать аккаунт" }).click();
  await page.getByRole("heading", { name: "Подключение компании" }).waitFor();
  await page.getByLabel("ИНН организации или ИП").fill("7701234560");
  await page.getByText("Реквизиты заполнены. Проверьте данные.").waitFor();
  assert.equal(await page.getByLabel("Название компании").inputValue(), "ООО «Лифтремонт»");
  assert.equal(await page.getByLabel("Руководитель").inputValue(), "Соколов Андрей Викторович");
  await page.getByRole("button", { name: "Подключить компанию" }).click();
  await page.waitForURL(/\/cabinet\/$/);
  const saved = await savedAccounts(page);
  assert.equal(saved.sessions[0].user.email, "sokolov@liftremont.ru");
  assert.ok(saved.sessions[0].company);
});

test("joining the team by the company's link signs the newcomer in", async () => {
  const { token } = await s.server.control.call("GET", "/signin/team-link?company=demo");
  const page = await s.newPage();
  await page.goto(`/join/#token=${encodeURIComponent(token)}`);
  await page.getByText("Лифт-Сервис Демо").waitFor();
  await page.getByText("Роль в компании:").waitFor();
  await page.getByLabel("Имя и фамилия").fill("Новиков Петр");
  await page.getByLabel("Почта").fill("novikov@mail.ru");
  await page.getByRole("button", { name: "Получить код" }).click();
  await page.getByText(/Новый код через \d+ с/).waitFor();
  await page.getByLabel("Код из письма").fill(codeOf(await s.server.control.lastMail("novikov@mail.ru")));
  await page.getByRole("button", { name: "Войти" }).click();
  await page.waitForURL(/\/cabinet\/$/);
  const saved = await savedAccounts(page);
  assert.equal(saved.sessions[0].company, "demo");
  assert.equal(saved.sessions[0].user.email, "novikov@mail.ru");
});

test("an invitation link lets the person create a password and enter the cabinet", async () => {
  const { link } = await s.server.control.call("POST", "/signin/invite-link", { login: "senior" });
  const url = new URL(link);
  const page = await s.newPage();
  await page.goto(url.pathname + url.search);
  await page.getByRole("heading", { name: "Создать пароль" }).waitFor();
  await page.getByText("Приглашение в компанию Orvex. Для входа нужна почта из приглашения и новый пароль.").waitFor();
  await page.getByLabel("Новый пароль", { exact: true }).fill("механик-старший-1");
  await page.getByLabel("Повторите пароль").fill("механик-старший-2");
  await page.getByRole("button", { name: "Создать пароль и войти" }).click();
  await page.getByText("Пароли не совпадают.").waitFor();
  await page.getByLabel("Повторите пароль").fill("механик-старший-1");
  await page.getByRole("button", { name: "Создать пароль и войти" }).click();
  await page.waitForURL(/\/cabinet\/$/);
  assert.equal((await savedAccounts(page)).sessions[0].user.login, "senior");
});
