// The register in Chromium against the local server: a signed-in administrator's page keeps the
// register through the same calls the client's modules make (address suggestion, house and lift
// duplicates confirmed by a second request, saved order), and the server keeps what it was told;
// a member limited to some houses sees only those, and another company's ids are not found.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { DEMO, signIn, startSession } from "../lib/harness.js";

let s;
before(async () => {
  s = await startSession();
});
after(() => s?.stop());

async function apiToken(login) {
  const response = await fetch(`${s.server.apiUrl}/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ login, password: DEMO[login].password }),
  });
  assert.equal(response.status, 200, `sign-in of ${login}`);
  return (await response.json()).access_token;
}

async function api(token, path, options = {}) {
  const response = await fetch(`${s.server.apiUrl}${path}`, {
    ...options,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

/** Gives the page a `registerCall` that sends the register's calls with the saved session. */
async function installCall(page) {
  await page.evaluate(() => {
    const saved = JSON.parse(localStorage.getItem("orvex-auth-v2") || "null");
    const session = saved?.sessions?.find((entry) => entry.id === saved.activeId);
    if (!session?.accessToken) throw new Error("no saved session");
    window.registerCall = async (method, path, body) => {
      const response = await fetch(`/api/v1${path}`, {
        method,
        headers: { Authorization: `Bearer ${session.accessToken}`, "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      return { status: response.status, body: text ? JSON.parse(text) : null };
    };
  });
}

test("an administrator registers a house and its lifts, confirming the duplicates", async () => {
  const page = await s.newPage();
  await signIn(page, DEMO.admin);
  await page.getByRole("link", { name: "Объекты" }).first().waitFor();

  await installCall(page);
  const result = await page.evaluate(async () => {
    const call = window.registerCall;
    const picked = (await call("GET", "/objects/geo/suggest?q=" + encodeURIComponent("Томск Нахимова 8") + "&count=5")).body.suggestions[0];
    const body = { title: "Нахимова, 8", address: picked.value, houseGuid: picked.houseGuid, lat: picked.lat, lon: picked.lon, geoPrecision: picked.qcGeo };
    const first = await call("POST", "/objects", body);
    const again = await call("POST", "/objects", { ...body, title: "Нахимова, 8 (второй)" });
    const confirmed = await call("POST", "/objects", { ...body, title: "Нахимова, 8 (второй)", allowDuplicate: true });
    const lifts = [{ location: "Левый", factoryNumber: "NH 801" }, { location: "Правый", factoryNumber: "nh801" }];
    const refused = await call("POST", "/objects/" + first.body.id + "/lifts", { lifts });
    const afterRefusal = await call("GET", "/objects/" + first.body.id + "/lifts");
    const created = await call("POST", "/objects/" + first.body.id + "/lifts", { lifts, allowDuplicate: true });
    const ids = (await call("GET", "/objects")).body.map((o) => o.id);
    const moved = [ids[ids.length - 1], ...ids.slice(0, -1)];
    const order = await call("PUT", "/objects/order", { ids: moved });
    return { picked, first, again, confirmed, refused, afterRefusal, created, moved, order };
  });

  assert.equal(result.picked.value, "г Томск, ул Нахимова, д 8");
  assert.equal(result.first.status, 201);
  assert.equal(result.first.body.houseGuid, result.picked.houseGuid);
  assert.equal(result.again.status, 409);
  assert.equal(result.again.body.error, "duplicate_house");
  assert.deepEqual(result.again.body.existing, {
    id: result.first.body.id,
    title: "Нахимова, 8",
    address: "г Томск, ул Нахимова, д 8",
  });
  assert.equal(result.confirmed.status, 201);
  assert.equal(result.refused.status, 409);
  assert.deepEqual(result.refused.body.duplicates, [{ index: 1, number: "nh801" }]);
  assert.deepEqual(result.afterRefusal.body, []);
  assert.equal(result.created.status, 201);
  assert.equal(result.created.body.length, 2);
  assert.equal(result.order.status, 204);

  // What the server keeps, asked apart from the page.
  const token = await apiToken("admin");
  const objects = (await api(token, "/objects")).body;
  assert.deepEqual(
    objects.map((o) => o.id),
    result.moved,
  );
  const stored = objects.find((o) => o.id === result.first.body.id);
  assert.equal(stored.liftsCount, 2);
  assert.equal(stored.workingLiftsCount, 2);
  await page.close();
});

test("a member limited to some houses sees only those, and another company's house is not found", async () => {
  const admin = await apiToken("admin");
  const all = (await api(admin, "/objects")).body;
  assert.ok(all.length >= 5, "the demo register has its houses");

  const page = await s.newPage();
  await signIn(page, DEMO.uk);
  await installCall(page);
  const seen = await page.evaluate(async () => (await window.registerCall("GET", "/objects")).body.map((o) => o.title));
  assert.deepEqual(seen, ["Ленина, 42", "Фрунзе, 15"]);
  const hidden = all.find((o) => o.title === "Кирова, 5");
  const refused = await page.evaluate(async (id) => (await window.registerCall("GET", `/objects/${id}`)).status, hidden.id);
  assert.equal(refused, 403);
  await page.close();

  // A person of both demo companies, signed in to the second one.
  const answer = await fetch(`${s.server.apiUrl}/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ login: "multi", password: DEMO.multi.password, company: "demo-north" }),
  });
  assert.equal(answer.status, 200);
  const northToken = (await answer.json()).access_token;
  const northObjects = (await api(northToken, "/objects")).body;
  assert.deepEqual(northObjects.map((o) => o.title), ["Мира, 3"]);
  assert.ok(!northObjects.some((o) => all.some((mine) => mine.id === o.id)));
  assert.equal((await api(northToken, `/objects/${all[0].id}`)).status, 404);
});
