import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ObservableStore } from "../../../core/store";
import { fakeFetch, type SentRequest } from "../../../core/testing/fake_http";
import { resetDevice, session, signIn } from "../../../core/testing/accounts";
import { UiProvider } from "../../../core/ui";
import { harness } from "../../tickets/test_fixtures";
import { installObjectsModule } from "../module";
import { RegisterCopy } from "../store";
import { aLift, anObject } from "../testing/records";
import { ObjectsWorkspace } from "./ObjectsWorkspace";

const OBJECTS = [
  anObject({ id: "a", title: "Ленина, 42", address: "г. Томск, пр-кт Ленина, д. 42", liftsCount: 1 }),
  anObject({ id: "b", title: "Фрунзе, 15", address: "пр-кт Фрунзе, д. 15", liftsCount: 0 }),
];
const ALL = ["objects.list", "objects.create", "objects.update", "objects.reorder", "objects.lift.create"];

let sent: SentRequest[];

function setup(perms = ALL) {
  const h = harness({ sync: vi.fn() }, { caps: { perms } });
  const rights = new ObservableStore({ ready: true, perms, modules: [], hint: null });
  installObjectsModule({
    register: new RegisterCopy({
      accounts: h.accounts,
      cache: h.cache,
      api: { objects: async () => OBJECTS, lifts: async () => [] },
    }),
    rights: { get: () => rights.getState(), subscribe: (l) => rights.subscribe(l) },
  });
  render(
    <UiProvider>
      <ObjectsWorkspace url="/cabinet/admin/objects" active navigate={vi.fn()} tabId="t" />
    </UiProvider>,
  );
}

beforeEach(() => {
  resetDevice();
  signIn([session("u1", "c1")]);
  sent = fakeFetch((request) => {
    const path = request.path.replace(/\?.*$/, "");
    if (request.method === "GET" && path === "/objects") return { status: 200, body: OBJECTS };
    if (request.method === "GET" && path === "/objects/a/lifts")
      return { status: 200, body: [aLift({ id: "l1", objectId: "a", location: "Левый", entrance: "1" })] };
    if (request.method === "GET" && /\/lifts$/.test(path)) return { status: 200, body: [] };
    if (request.method === "GET" && path === "/cities") return { status: 200, body: { cities: [] } };
    if (request.method === "GET" && path === "/districts") return { status: 200, body: { districts: [] } };
    if (request.method === "GET" && path === "/objects/geo/districts")
      return { status: 200, body: { type: "FeatureCollection", features: [] } };
    return { status: 404, body: { message: "нет" } };
  });
});
afterEach(() => {
  cleanup();
  installObjectsModule(null);
});

const rows = () => screen.getAllByRole("option");

describe("objects workspace", () => {
  it("offers the order mode with objects.reorder only, and never while the search has text", async () => {
    setup();
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(screen.getByRole("button", { name: "Порядок" })).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "Название или адрес" }), { target: { value: "Лен" } });
    expect(screen.queryByRole("button", { name: "Порядок" })).toBeNull();
    expect(rows()).toHaveLength(1);
    cleanup();
    setup(ALL.filter((p) => p !== "objects.reorder"));
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(screen.queryByRole("button", { name: "Порядок" })).toBeNull();
  });

  it("selects the first object and groups its lifts by entrance", async () => {
    setup();
    await waitFor(() => expect(rows()[0].getAttribute("aria-selected")).toBe("true"));
    const tree = await screen.findByRole("tree", { name: "Все оборудование" });
    await within(tree).findByText("Подъезд 1");
  });

  it("switching objects with an unsaved edit asks; continuing keeps the input and sends nothing", async () => {
    setup();
    await waitFor(() => expect(rows()[0].getAttribute("aria-selected")).toBe("true"));
    fireEvent.click(screen.getByRole("tab", { name: "Сведения" }));
    const title = await screen.findByDisplayValue("Ленина, 42");
    fireEvent.change(title, { target: { value: "Новое имя" } });
    await screen.findByText("Изменения объекта не сохранены");
    fireEvent.click(rows()[1]);
    await screen.findByText("Несохраненные изменения объекта или лифта будут отменены.");
    fireEvent.click(screen.getByRole("button", { name: "Продолжить редактирование" }));
    // The dialog leaves with an animation that never ends here; the choice is already made.
    await new Promise((r) => setTimeout(r, 50));
    expect(rows()[0].getAttribute("aria-selected")).toBe("true");
    expect(screen.getByDisplayValue("Новое имя")).toBeTruthy();
    expect(sent.filter((r) => r.method === "PATCH")).toEqual([]);
  });
});
