import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ObservableStore } from "../../../core/store";
import { fakeFetch, type SentRequest } from "../../../core/testing/fake_http";
import { resetDevice, session, signIn } from "../../../core/testing/accounts";
import { UiProvider } from "../../../core/ui";
import type { Ticket } from "../../tickets";
import { installTicketsModule } from "../../tickets/module";
import { TicketOutbox } from "../../tickets/outbox";
import { ProposedQueue } from "../../tickets/proposed";
import { TicketStore } from "../../tickets/store";
import { harness, ticket } from "../../tickets/test_fixtures";
import { LIFT_NUMBERS_INVALID } from "../model";
import { installObjectsModule } from "../module";
import { registerLiftCardSection } from "../slots";
import { RegisterCopy } from "../store";
import { aLift, anObject } from "../testing/records";
import { LiftCardPage, ObjectCardPage } from "../card/pages";
import { ObjectCatalog } from "./ObjectCatalog";

const ALL_RIGHTS = ["objects.list", "objects.create", "objects.lift.update", "objects.lift.create", "tickets.list"];

const OBJECTS = [
  anObject({
    id: "a",
    title: "Ленина, 42",
    address: "г. Томск, пр-кт Ленина, д. 42",
    liftsCount: 3,
    workingLiftsCount: 3,
  }),
  anObject({ id: "b", title: "Склад", address: "ул. Мира, 1", liftsCount: 0, workingLiftsCount: 0 }),
  anObject({ id: "c", title: "Фрунзе, 15", address: "пр-кт Фрунзе, д. 15", liftsCount: 2, workingLiftsCount: 1 }),
];
const LIFTS: Record<string, ReturnType<typeof aLift>[]> = {
  a: ["l1", "l2", "l3"].map((id, i) =>
    aLift({ id, objectId: "a", location: `Подъезд ${i + 1}`, factoryNumber: `F-${id}` }),
  ),
  b: [],
  c: ["c1", "c2"].map((id) => aLift({ id, objectId: "c", location: `Лифт ${id}` })),
};

let sent: SentRequest[];
let tickets: TicketStore;
let clipboard: string[];
let rooms: Array<Record<string, unknown>>;

function setup(initialTickets: Ticket[], perms = ALL_RIGHTS) {
  const h = harness(
    {
      sync: vi.fn(async () => ({
        tickets: initialTickets,
        deletedIds: [],
        serverTime: "S1",
        nextSinceId: null,
        truncated: false,
      })),
    },
    { caps: { perms } },
  );
  tickets = new TicketStore(h.deps);
  const outbox = new TicketOutbox({
    api: { createWithId: vi.fn() },
    store: tickets,
    accounts: h.accounts,
    realtime: h.realtime,
    storage: null,
  });
  const proposed = new ProposedQueue({
    api: { proposed: vi.fn(async () => []) },
    store: tickets,
    realtime: h.realtime,
  });
  installTicketsModule({ store: tickets, outbox, proposed, capabilities: h.deps.capabilities });
  const rights = new ObservableStore({ ready: true, perms, hint: null });
  installObjectsModule({
    register: new RegisterCopy({
      accounts: h.accounts,
      cache: h.cache,
      api: { objects: async () => OBJECTS, lifts: async () => [] },
    }),
    rights: { get: () => rights.getState(), subscribe: (l) => rights.subscribe(l) },
  });
}

function show(Screen: typeof ObjectCatalog, url: string) {
  const navigate = vi.fn();
  const ui = (active: boolean) => (
    <UiProvider>
      <Screen url={url} active={active} navigate={navigate} />
    </UiProvider>
  );
  const view = render(ui(true));
  Object.assign(navigate, { setActive: (active: boolean) => view.rerender(ui(active)) });
  return navigate as typeof navigate & { setActive: (active: boolean) => void };
}

const rowIds = () => [...document.querySelectorAll(".catalog-row")].map((el) => el.getAttribute("data-object-id"));
const tabText = (name: RegExp) => screen.getByRole("tab", { name }).textContent;
const stuck = (id: string, liftId: string, objectId: string, extra: Partial<Ticket> = {}) =>
  ticket(id, "2026-03-05T10:00:00.000Z", { shortId: `N${id}`, ticketType: "stuck", liftId, objectId, ...extra });

const layout = Object.getOwnPropertyDescriptors(HTMLElement.prototype);
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 1000 });
  Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 800 });
});
afterAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", layout.clientHeight);
  Object.defineProperty(HTMLElement.prototype, "clientWidth", layout.clientWidth);
});

beforeEach(() => {
  resetDevice();
  signIn([session("u1", "c1")]);
  clipboard = [];
  rooms = [];
  vi.stubGlobal("navigator", {
    ...navigator,
    clipboard: { writeText: async (text: string) => void clipboard.push(text) },
  });
  sent = fakeFetch((request) => {
    const path = request.path.replace(/\?.*$/, "");
    if (request.method === "GET" && path === "/objects") return { status: 200, body: OBJECTS };
    const one = /^\/objects\/([^/]+)$/.exec(path)?.[1];
    if (request.method === "GET" && one) {
      const found = OBJECTS.find((o) => o.id === one);
      return found ? { status: 200, body: found } : { status: 404, body: { message: "Объект не найден." } };
    }
    const lifts = /^\/objects\/([^/]+)\/lifts$/.exec(path)?.[1];
    if (request.method === "GET" && lifts) return { status: 200, body: LIFTS[lifts] ?? [] };
    if (request.method === "GET" && path === "/maintenance/assignment")
      return {
        status: 200,
        body: { objects: [{ objectId: "a", mechanic: { id: "m1", name: "Сидоров" }, candidates: [] }] },
      };
    if (request.method === "GET" && /\/public-portal$/.test(path))
      return { status: 200, body: { enabled: true, token: "tok en", telegram_url: "https://t.me/bot?start=x" } };
    if (request.method === "GET" && /\/machine-rooms$/.test(path)) return { status: 200, body: { records: rooms } };
    if (request.method === "POST" && path === "/objects/a/machine-rooms") {
      const room = {
        id: "r1",
        kind: "machine",
        address: "",
        lifts: [],
        photos: [],
        keySetsCount: 0,
        ...(request.body as object),
      };
      rooms.push(room);
      return { status: 201, body: room };
    }
    if (request.method === "PUT" && path === "/machine-rooms/r1/lifts") return { status: 204 };
    if (request.method === "GET" && path === "/machine-rooms/r1")
      return { status: 200, body: { ...rooms[0], keySets: [] } };
    return { status: 404, body: {} };
  });
});

afterEach(() => {
  cleanup();
  installTicketsModule(null);
  installObjectsModule(null);
  vi.unstubAllGlobals();
});

describe("the object catalog", () => {
  it("counts, filter tabs and search, kept in the address by replacing it", async () => {
    setup([stuck("t1", "c1", "c")]);
    const navigate = show(ObjectCatalog, "/cabinet/objects/");
    await waitFor(() => expect(rowIds()).toEqual(["a", "b", "c"]));
    await waitFor(() => expect(tabText(/Есть остановки/)).toBe("Есть остановки 1"));
    expect(tabText(/^Все/)).toBe("Все 3");
    expect(tabText(/В работе/)).toBe("В работе 1");
    expect(await screen.findByText("Сидоров")).toBeTruthy();
    expect(screen.getAllByText("Не закреплен")).toHaveLength(2);
    expect(screen.getByText(/Стоит 1 лифт/)).toBeTruthy();

    fireEvent.change(screen.getByRole("textbox", { name: "Поиск объектов" }), { target: { value: "ЛЕН" } });
    await waitFor(() => expect(rowIds()).toEqual(["a"]));
    expect(screen.getByText("Найдено 1 из 3")).toBeTruthy();
    expect(navigate).toHaveBeenLastCalledWith(`/cabinet/objects/?q=${encodeURIComponent("ЛЕН")}`, true);

    fireEvent.doubleClick(document.querySelector('.catalog-row[data-object-id="a"]') as HTMLElement);
    expect(navigate).toHaveBeenLastCalledWith("/cabinet/objects/view/?id=a");

    fireEvent.click(screen.getByRole("tab", { name: /Есть остановки/ }));
    await waitFor(() => expect(screen.getByText("Объекты не найдены")).toBeTruthy());
    expect(navigate).toHaveBeenLastCalledWith(`/cabinet/objects/?q=${encodeURIComponent("ЛЕН")}&view=stopped`, true);
  });

  it("a stopping ticket from the ticket store changes the count, the badge and the alert without a reload", async () => {
    setup([stuck("t1", "c1", "c")]);
    const navigate = show(ObjectCatalog, "/cabinet/objects/?object=a");
    const card = await screen.findByRole("region", { name: "Карточка объекта" });
    await waitFor(() => expect(within(card).getByTestId("object-badge").textContent).toBe("Все лифты в работе"));
    await waitFor(() => expect(tabText(/Есть остановки/)).toBe("Есть остановки 1"));

    act(() => tickets.upsertFromServer(stuck("t2", "l2", "a", { eventTime: "2026-03-05T07:30:00.000Z" })));
    await waitFor(() => expect(tabText(/Есть остановки/)).toBe("Есть остановки 2"));
    expect(within(card).getByTestId("object-badge").textContent).toBe("Есть остановленные");
    expect(within(card).getByText("2 из 3 в работе")).toBeTruthy();

    fireEvent.click(within(card).getByRole("tab", { name: "Лифты" }));
    // The stopped lift comes first.
    const lifts = await waitFor(() =>
      [...card.querySelectorAll("[data-lift-id]")].map((el) => el.getAttribute("data-lift-id")),
    );
    expect(lifts).toEqual(["l2", "l1", "l3"]);
    fireEvent.click(card.querySelector('[data-lift-id="l2"]') as HTMLElement);
    expect(navigate).toHaveBeenLastCalledWith("/cabinet/objects/?object=a&lift=l2", true);

    const liftCard = await screen.findByRole("region", { name: "Карточка лифта" });
    expect(within(liftCard).getByTestId("lift-badge").textContent).toBe("Стоит");
    expect(within(liftCard).getByRole("alert").textContent).toMatch(/Лифт стоит с 05\.03\.2026/);
    fireEvent.click(within(liftCard).getByRole("button", { name: "Открыть заявку № Nt2" }));
    expect(navigate).toHaveBeenLastCalledWith("/cabinet/tickets/view/?id=t2");

    fireEvent.click(within(liftCard).getByRole("button", { name: "К объекту" }));
    await screen.findByRole("region", { name: "Карточка объекта" });
    expect(sent.filter((r) => r.method === "GET" && r.path === "/objects")).toHaveLength(1);
  });

  it("coming back to the tab reloads; a failed reload keeps the rows with a stale notice", async () => {
    setup([]);
    const screenOf = show(ObjectCatalog, "/cabinet/objects/");
    await waitFor(() => expect(rowIds()).toEqual(["a", "b", "c"]));
    screenOf.setActive(false);
    sent = fakeFetch(() => ({ status: 503, body: { message: "Сервер недоступен" } }));
    screenOf.setActive(true);
    expect(await screen.findByText("Сервер недоступен")).toBeTruthy();
    expect(screen.getByText("Показаны последние загруженные данные.")).toBeTruthy();
    expect(rowIds()).toEqual(["a", "b", "c"]);
    expect(sent.filter((r) => r.path === "/objects")).toHaveLength(1);
  });

  it("a selected object that is gone shows its own empty state", async () => {
    setup([]);
    show(ObjectCatalog, "/cabinet/objects/?object=zzz");
    expect(await screen.findByText("Объект не найден")).toBeTruthy();
    expect(screen.getByText("Объект удален или доступ к нему изменился.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Вернуться к списку" })).toBeTruthy();
  });

  it("actions show with their rights, and never in a read-only session", async () => {
    setup([]);
    show(ObjectCatalog, "/cabinet/objects/");
    await waitFor(() => expect(rowIds()).toHaveLength(3));
    expect(screen.getByRole("button", { name: "Добавить" })).toBeTruthy();
    cleanup();

    signIn([{ ...session("u1", "c1"), scope: "read_only" }]);
    setup([]);
    show(ObjectCatalog, "/cabinet/objects/");
    await waitFor(() => expect(rowIds()).toHaveLength(3));
    expect(screen.queryByRole("button", { name: "Добавить" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Управление объектами" })).toBeNull();
  });
});

describe("the lift card", () => {
  it("stops '2.5' in the dialog: the message, no PATCH, the input kept", async () => {
    setup([]);
    show(LiftCardPage, "/cabinet/objects/lift/?id=a&liftId=l1");
    fireEvent.click(await screen.findByRole("button", { name: "Редактировать" }));
    const stops = await screen.findByRole("textbox", { name: "Остановок" });
    fireEvent.change(stops, { target: { value: "2.5" } });
    fireEvent.click(screen.getByRole("button", { name: /Сохранить$/ }));
    expect(await screen.findByText(LIFT_NUMBERS_INVALID)).toBeTruthy();
    expect(sent.some((r) => r.method === "PATCH")).toBe(false);
    expect((screen.getByRole("textbox", { name: "Остановок" }) as HTMLInputElement).value).toBe("2.5");
  });

  it("the resident page: the links without their scheme, and 'Копировать' fills the clipboard", async () => {
    setup([]);
    show(LiftCardPage, "/cabinet/objects/lift/?id=a&liftId=l1");
    const link = await screen.findByTestId("resident-link");
    expect(link.textContent).toBe(`${location.host}/l/?t=tok%20en`);
    expect(screen.getByTestId("resident-messenger-link").textContent).toBe("t.me/bot?start=x");
    fireEvent.click(screen.getByRole("button", { name: "Копировать ссылку" }));
    await waitFor(() =>
      expect(screen.getByRole("button", { name: "Копировать ссылку" }).textContent).toBe("Скопировано"),
    );
    expect(clipboard).toEqual([`${location.origin}/l/?t=tok%20en`]);
  });

  it("the full page keeps its tab in the address; the lift's tickets come open first", async () => {
    setup([
      stuck("old", "l1", "a", { status: "completed", createdAt: "2026-03-06T09:00:00.000Z" }),
      stuck("new", "l1", "a", { ticketType: "emergency", createdAt: "2026-03-01T09:00:00.000Z" }),
    ]);
    const navigate = show(LiftCardPage, "/cabinet/objects/lift/?id=a&liftId=l1");
    const tab = await screen.findByRole("tab", { name: "Заявки 2" });
    expect(screen.getByTestId("lift-open-tickets").textContent).toBe("1");
    fireEvent.click(tab);
    expect(navigate).toHaveBeenLastCalledWith("/cabinet/objects/lift/?id=a&liftId=l1&tab=tickets", true);
    cleanup();
    show(LiftCardPage, "/cabinet/objects/lift/?id=a&liftId=l1&tab=tickets");
    const panel = await screen.findByRole("tabpanel");
    await waitFor(() =>
      expect([...panel.querySelectorAll("[data-ticket-id]")].map((el) => el.getAttribute("data-ticket-id"))).toEqual([
        "new",
        "old",
      ]),
    );
  });

  it.each([
    [{ status: 500, text: "" }, "Не удалось загрузить лифт."],
    [{ status: 500, body: { message: "База недоступна" } }, "База недоступна"],
  ])("a failed load (%j) shows %s with a retry", async (answer, text) => {
    setup([]);
    sent = fakeFetch(() => answer);
    show(LiftCardPage, "/cabinet/objects/lift/?id=a&liftId=l1");
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Повторить" })).toBeTruthy();
  });

  it("a read-only session may not edit the lift nor switch the resident page", async () => {
    signIn([{ ...session("u1", "c1"), scope: "read_only" }]);
    setup([]);
    show(LiftCardPage, "/cabinet/objects/lift/?id=a&liftId=l1");
    await screen.findByTestId("resident-link");
    expect(screen.queryByRole("button", { name: "Редактировать" })).toBeNull();
    expect((screen.getByRole("switch", { name: "Доступ по QR-коду" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a section another module put in its slot shows only with its right", async () => {
    registerLiftCardSection({ perm: "maintenance.view", Component: ({ lift }) => <p>Обслуживание {lift.id}</p> });
    setup([]);
    show(LiftCardPage, "/cabinet/objects/lift/?id=a&liftId=l1");
    await screen.findByTestId("resident-link");
    expect(screen.queryByText("Обслуживание l1")).toBeNull();
    cleanup();
    setup([], [...ALL_RIGHTS, "maintenance.view"]);
    show(LiftCardPage, "/cabinet/objects/lift/?id=a&liftId=l1");
    expect(await screen.findByText("Обслуживание l1")).toBeTruthy();
  });
});

describe("the object card's rooms", () => {
  it("with 'objects.room.manage' a room is added; the list and the open room reload", async () => {
    setup([], [...ALL_RIGHTS, "objects.room.manage"]);
    show(ObjectCardPage, "/cabinet/objects/view/?id=a");
    fireEvent.click(await screen.findByRole("tab", { name: "Помещения" }));
    expect(await screen.findByText("Помещения не добавлены.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Добавить помещение" }));
    fireEvent.change(await screen.findByLabelText("Название"), { target: { value: "МП-1" } });
    fireEvent.click(screen.getByRole("button", { name: /Сохранить/ }));
    expect(await screen.findByRole("region", { name: "Помещение МП-1" })).toBeTruthy();
    expect(screen.getByText("Комплекты не добавлены.")).toBeTruthy();
    expect(sent.filter((r) => r.method === "GET" && r.path === "/objects/a/machine-rooms")).toHaveLength(2);
    expect(sent.find((r) => r.method === "PUT")?.body).toEqual({ liftIds: [] });
  });

  it("a read-only session gets no room actions", async () => {
    signIn([{ ...session("u1", "c1"), scope: "read_only" }]);
    setup([], [...ALL_RIGHTS, "objects.room.manage"]);
    show(ObjectCardPage, "/cabinet/objects/view/?id=a");
    fireEvent.click(await screen.findByRole("tab", { name: "Помещения" }));
    expect(await screen.findByText("Помещения не добавлены.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Добавить помещение" })).toBeNull();
  });
});
