import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ObservableStore } from "../../../core/store";
import { fakeFetch, type SentRequest } from "../../../core/testing/fake_http";
import { resetDevice, session, signIn } from "../../../core/testing/accounts";
import { UiProvider } from "../../../core/ui";
import { installTicketsModule } from "../../tickets/module";
import { TicketOutbox } from "../../tickets/outbox";
import { ProposedQueue } from "../../tickets/proposed";
import { TicketStore } from "../../tickets/store";
import { harness } from "../../tickets/test_fixtures";
import { installObjectsModule } from "../module";
import { RegisterCopy } from "../store";
import { aLift, anObject } from "../testing/records";
import { LiftsPage } from "./LiftsPage";

const RIGHTS = ["objects.lift.update", "objects.lift.delete", "objects.lift.create", "tickets.list"];
const LIFTS = ["l1", "l2", "l3"].map((id, i) => aLift({ id, objectId: "o1", location: `Лифт ${i + 1}` }));

let sent: SentRequest[];
let orderAnswer: { status: number; body?: unknown };

function setup(perms = RIGHTS) {
  const h = harness(
    {
      sync: vi.fn(async () => ({ tickets: [], deletedIds: [], serverTime: "S1", nextSinceId: null, truncated: false })),
    },
    { caps: { perms } },
  );
  const store = new TicketStore(h.deps);
  const outbox = new TicketOutbox({
    api: { createWithId: vi.fn() },
    store,
    accounts: h.accounts,
    realtime: h.realtime,
    storage: null,
  });
  const proposed = new ProposedQueue({ api: { proposed: vi.fn(async () => []) }, store, realtime: h.realtime });
  installTicketsModule({ store, outbox, proposed, capabilities: h.deps.capabilities });
  const rights = new ObservableStore({ ready: true, perms, hint: null });
  installObjectsModule({
    register: new RegisterCopy({
      accounts: h.accounts,
      cache: h.cache,
      api: { objects: async () => [], lifts: async () => [] },
    }),
    rights: { get: () => rights.getState(), subscribe: (l) => rights.subscribe(l) },
  });
  render(
    <UiProvider>
      <LiftsPage url="/cabinet/objects/lifts/?id=o1&lift=l2" active navigate={vi.fn()} />
    </UiProvider>,
  );
}

const order = () => [...document.querySelectorAll("tr[data-lift-id]")].map((el) => el.getAttribute("data-lift-id"));

beforeEach(() => {
  resetDevice();
  signIn([session("u1", "c1")]);
  orderAnswer = { status: 204 };
  sent = fakeFetch((request) => {
    if (request.method === "GET" && request.path === "/objects/o1/lifts") return { status: 200, body: LIFTS };
    if (request.method === "GET" && request.path === "/objects/o1")
      return { status: 200, body: anObject({ id: "o1" }) };
    if (request.method === "PUT" && request.path === "/objects/o1/lifts/order") return orderAnswer;
    if (request.method === "DELETE" && request.path === "/lifts/l3") return { status: 204 };
    return { status: 404, body: {} };
  });
});

afterEach(() => {
  cleanup();
  installTicketsModule(null);
  installObjectsModule(null);
  vi.unstubAllGlobals();
});

describe("the lifts of one object", () => {
  it("the query's lift is selected; a move shows at once and stays when stored", async () => {
    setup();
    await waitFor(() => expect(order()).toEqual(["l1", "l2", "l3"]));
    expect(document.querySelector('tr[data-lift-id="l2"]')?.getAttribute("aria-selected")).toBe("true");
    await waitFor(() => expect(document.title).toBe("Лифты — Ленина, 1 — Кабинет"));
    fireEvent.click(screen.getByRole("button", { name: "Ниже: Лифт 1" }));
    expect(order()).toEqual(["l2", "l1", "l3"]);
    await waitFor(() => expect(sent.filter((r) => r.method === "PUT")).toHaveLength(1));
    expect(sent.find((r) => r.method === "PUT")?.body).toEqual({ ids: ["l2", "l1", "l3"] });
    expect(order()).toEqual(["l2", "l1", "l3"]);
  });

  it("a refused move puts the order back and shows the server's message", async () => {
    orderAnswer = { status: 500, body: { message: "Сервер занят" } };
    setup();
    await waitFor(() => expect(order()).toEqual(["l1", "l2", "l3"]));
    fireEvent.click(screen.getByRole("button", { name: "Ниже: Лифт 1" }));
    expect(await screen.findByText("Сервер занят")).toBeTruthy();
    expect(order()).toEqual(["l1", "l2", "l3"]);
  });

  it("tabs count, search narrows, a delete reports 'Лифт удален.'", async () => {
    setup();
    await waitFor(() => expect(order()).toHaveLength(3));
    expect(screen.getByRole("tab", { name: "Стоят 0" })).toBeTruthy();
    expect(screen.getByText("3 лифта")).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "Поиск лифтов" }), { target: { value: "лифт 3" } });
    await waitFor(() => expect(order()).toEqual(["l3"]));
    expect(screen.getByText("Найдено 1 из 3")).toBeTruthy();
    fireEvent.click(
      within(document.querySelector('tr[data-lift-id="l3"]') as HTMLElement).getByRole("button", { name: "Удалить" }),
    );
    const confirm = await waitFor(() => {
      const found = document.querySelector(".ant-modal-confirm") as HTMLElement | null;
      if (!found) throw new Error("no confirmation");
      return found;
    });
    expect(confirm.textContent).toContain("Удалить лифт?");
    fireEvent.click(within(confirm).getByRole("button", { name: "Удалить" }));
    expect(await screen.findByText("Лифт удален.")).toBeTruthy();
    expect(sent.some((r) => r.method === "DELETE" && r.path === "/lifts/l3")).toBe(true);
  });
});
