// The objects management workspace in Chromium against the local server: a new object from a
// house suggestion, its district by coordinates and lifts pasted "Из списка"; dropping an
// unsaved edit sends nothing; a refused yard-entry drop puts the marker back. The map stand-in's
// styles pass the map library's own style validator.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { signedInPage, startSession } from "../lib/harness.js";

const clientModules = join(
  dirname(fileURLToPath(import.meta.url)),
  "..",
  "..",
  "client",
  "node_modules",
);

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

async function api(token, path, options = {}) {
  const response = await fetch(`${s.server.apiUrl}${path}`, {
    ...options,
    headers: {
      Authorization: `Bearer ${token}`,
      "Content-Type": "application/json",
    },
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

function square(name, lon, lat, half) {
  return {
    type: "Feature",
    properties: { name },
    geometry: {
      type: "Polygon",
      coordinates: [
        [
          [lon - half, lat - half],
          [lon + half, lat - half],
          [lon + half, lat + half],
          [lon - half, lat + half],
          [lon - half, lat - half],
        ],
      ],
    },
  };
}

test("the map stand-in's light and dark styles pass the style validator and draw no symbols", async () => {
  const styleValidator = await import(
    pathToFileURL(
      join(
        clientModules,
        "@maplibre",
        "maplibre-gl-style-spec",
        "dist",
        "index.mjs",
      ),
    ).href
  );
  for (const theme of ["light", "dark"]) {
    const style = await (
      await fetch(`${s.server.apiUrl}/map/styles/${theme}`)
    ).json();
    assert.deepEqual(styleValidator.validateStyleMin(style), [], theme);
    assert.equal(style.layers.filter((l) => l.type === "symbol").length, 0);
    const layer = await (await fetch(style.sources.orvex.data)).json();
    assert.ok(
      layer.features.some(
        (f) => f.properties.kind === "building" && f.properties.floors > 0,
      ),
    );
  }
});

test("a new object from a house suggestion, its district by coordinates and lifts from a pasted list", async () => {
  const { page, token } = await signedInPage(s, "admin");
  const districts = (await api(token, "/districts")).body.districts;
  const leninsky = districts.find((d) => d.name === "Ленинский");
  // The map's area for the point typed below, named with other case and spaces.
  await s.server.control.call("PUT", "/map/districts", {
    features: [square(" ЛЕНИНСКИЙ ", 84.95, 56.5, 0.01)],
  });

  const creates = [];
  page.on("request", (r) => {
    if (r.method() === "POST" && r.url().endsWith("/api/v1/objects"))
      creates.push(r.postDataJSON());
  });
  await page.goto("/cabinet/admin/objects");
  await page.getByRole("option").first().waitFor();
  assert.equal(await page.title(), "Объекты — Администрирование");

  await page.getByRole("button", { name: "Добавить объект" }).click();
  const dialog = page.getByRole("dialog", { name: "Новый объект" });
  await dialog.getByLabel("Название").fill("Учебная, 7");
  await dialog
    .getByRole("combobox")
    .pressSequentially("Учебная 7", { delay: 20 });
  await page
    .getByRole("listbox", { name: "Подсказки адреса" })
    .getByRole("option")
    .first()
    .waitFor();
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await dialog.getByRole("button", { name: "Создать" }).click();
  await page.getByRole("tab", { name: "Сведения", selected: true }).waitFor();
  assert.equal(creates.length, 1);
  const body = creates[0];
  assert.match(body.houseGuid, /^local-/);
  assert.equal(typeof body.lat, "number");
  assert.equal(typeof body.lon, "number");
  assert.equal(body.geoPrecision, 0);
  assert.equal(body.address, "г Томск, ул Учебная, д 7");

  // Coordinates typed by the user choose the district of the area they fall in.
  await page.getByRole("tab", { name: "Расположение" }).click();
  await page.getByLabel("Широта").fill("56.5");
  await page.getByLabel("Долгота").fill("84.95");
  await page.getByRole("tab", { name: "Сведения" }).click();
  await page
    .locator(".objects-ws__field")
    .filter({ hasText: "Район" })
    .getByText("Ленинский")
    .waitFor();
  await page.getByRole("button", { name: "Сохранить объект" }).first().click();
  await page.getByText("Изменения объекта сохранены").first().waitFor();
  const objects = (await api(token, "/objects")).body;
  const created = objects.find((o) => o.title === "Учебная, 7");
  assert.equal(created.districtId, leninsky.id);
  assert.equal(created.lat, 56.5);

  await page.getByRole("tab", { name: "Структура и лифты" }).click();
  await page.getByText("Лифтов пока нет").waitFor();
  await page.getByRole("button", { name: "Добавить несколько" }).click();
  const bulk = page.getByRole("dialog", { name: "Добавить несколько лифтов" });
  await bulk.getByRole("tab", { name: "Из списка" }).click();
  await bulk
    .getByLabel("Список лифтов")
    .fill(
      "Левый\tOTIS Gen2\tWS-1\t9\t400\nПравый\tOTIS Gen2\tWS-2\t9\t630\t\tгрузовой",
    );
  await bulk.getByText("Будет добавлено: 2 лифта").waitFor();
  await bulk.getByRole("button", { name: "Добавить 2 лифта" }).click();
  await page.getByText("Добавлено лифтов: 2").waitFor();
  const lifts = (await api(token, `/objects/${created.id}/lifts`)).body;
  assert.deepEqual(
    lifts.map((l) => [l.location, l.factoryNumber, l.kind, l.capacity]),
    [
      ["Левый", "WS-1", null, 400],
      ["Правый", "WS-2", "freight", 630],
    ],
  );
  await s.server.control.call("PUT", "/map/districts", { reset: true });
});

test("«Отменить изменения» drops an unsaved edit without a PATCH", async () => {
  const { page } = await signedInPage(s, "admin");
  const patches = [];
  page.on("request", (r) => r.method() === "PATCH" && patches.push(r.url()));
  await page.goto("/cabinet/admin/objects");
  const rows = page.getByRole("option");
  await rows.nth(1).waitFor();
  await page.getByRole("tab", { name: "Сведения" }).click();
  await page.getByLabel("Название", { exact: true }).fill("Временное название");
  await page.getByText("Изменения объекта не сохранены").waitFor();
  // Leaving the tab for the import asks through the tab's leave hook; staying keeps the input.
  await page.getByRole("button", { name: "Импорт" }).click();
  const leave = page.getByRole("dialog").filter({ hasText: "Продолжить без сохранения?" });
  await leave.getByRole("button", { name: "Продолжить редактирование" }).click();
  await leave.waitFor({ state: "hidden" });
  assert.equal(new URL(page.url()).pathname.replace(/\/$/, ""), "/cabinet/admin/objects");
  assert.equal(await page.getByLabel("Название", { exact: true }).inputValue(), "Временное название");
  await rows.nth(1).click();
  const ask = page
    .getByRole("dialog")
    .filter({ hasText: "Продолжить без сохранения?" });
  await ask
    .getByText("Несохраненные изменения объекта или лифта будут отменены.")
    .waitFor();
  await ask.getByRole("button", { name: "Отменить изменения" }).click();
  await page.waitForFunction(
    () =>
      document.querySelectorAll('[role="option"][aria-selected="true"]')
        .length === 1,
  );
  assert.equal(await rows.nth(1).getAttribute("aria-selected"), "true");
  await page.waitForTimeout(300);
  assert.deepEqual(patches, []);
});

test("a yard-entry drop answered 400 shows the text, puts the marker back and keeps the stored point", async () => {
  const { page, token } = await signedInPage(s, "admin");
  const house = (await api(token, "/objects")).body.find((o) => o.lat !== null);
  const stored = { lat: house.lat + 0.0002, lng: house.lon + 0.0002 };
  assert.equal(
    (
      await api(token, `/trips/objects/${house.id}/access`, {
        method: "PUT",
        body: JSON.stringify(stored),
      })
    ).status,
    200,
  );
  await page.route(/\/api\/v1\/trips\/objects\/[^/]+\/access$/, (route) =>
    route.request().method() === "PUT"
      ? route.fulfill({
          status: 400,
          contentType: "application/json",
          body: JSON.stringify({ error: "too_far", message: "x" }),
        })
      : route.continue(),
  );
  await page.goto("/cabinet/admin/objects");
  await page
    .getByRole("option", { name: new RegExp(house.title) })
    .first()
    .click();
  await page.getByRole("tab", { name: "Расположение" }).click();
  const entry = page.locator('[data-marker="entry"]');
  await entry.waitFor();
  await page.locator(".orvex-map canvas").waitFor();
  await page
    .getByText(
      "Точка въезда: задана вручную. Маршрут заканчивается у маркера «Въезд».",
    )
    .waitFor();
  const before = await entry.boundingBox();
  await page.mouse.move(
    before.x + before.width / 2,
    before.y + before.height / 2,
  );
  await page.mouse.down();
  await page.mouse.move(before.x + 80, before.y + 60, { steps: 8 });
  await page.mouse.up();
  await page
    .getByRole("alert")
    .filter({ hasText: "Въезд должен быть не дальше 500 м от дома." })
    .waitFor();
  await page.waitForFunction(
    ([x, y]) => {
      const r = document
        .querySelector('[data-marker="entry"]')
        .getBoundingClientRect();
      return Math.abs(r.x - x) < 2 && Math.abs(r.y - y) < 2;
    },
    [before.x, before.y],
  );
  const after = (await api(token, `/trips/objects/${house.id}/access`)).body;
  assert.deepEqual(
    [after.lat, after.lng, after.source],
    [stored.lat, stored.lng, "manual"],
  );
});

test("«Районы»: add, rename, delete and fill from the map", async () => {
  const { page, token } = await signedInPage(s, "admin");
  await page.goto("/cabinet/company/districts");
  const list = page.getByRole("list", { name: "Районы" });
  await list.getByText("Ленинский").waitFor();
  await page.getByLabel("Новый район").fill("Заречный");
  await page.getByRole("button", { name: "Добавить" }).click();
  await list.getByText("Заречный").waitFor();
  const row = list.getByRole("listitem").filter({ hasText: "Заречный" });
  await row.getByRole("button", { name: "Переименовать" }).click();
  await list.getByLabel("Название района").fill("Заречье");
  await list.getByRole("button", { name: "Сохранить" }).click();
  await list.getByText("Заречье").waitFor();
  const names = async () =>
    (await api(token, "/districts")).body.districts.map((d) => d.name);
  assert.ok((await names()).includes("Заречье"));

  await list
    .getByRole("listitem")
    .filter({ hasText: "Кировский" })
    .getByRole("button", { name: "Удалить" })
    .click();
  await page
    .getByRole("dialog")
    .getByRole("button", { name: "Удалить" })
    .click();
  await list.getByText("Кировский").waitFor({ state: "detached" });
  assert.ok(!(await names()).includes("Кировский"));
  await page.getByRole("button", { name: "Заполнить из карты" }).click();
  await page.getByText("Добавлено районов: 1, обновлено: 0").waitFor();
  await list.getByText("Кировский").waitFor();
});
