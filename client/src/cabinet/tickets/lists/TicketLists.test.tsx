import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { UiProvider } from "../../../core/ui";
import { fakeFetch, type SentRequest } from "../../../core/testing/fake_http";
import { resetDevice, session, signIn } from "../../../core/testing/accounts";
import type { TicketSyncAnswer } from "../api";
import type { Ticket } from "../model";
import { installTicketsModule } from "../module";
import { TicketOutbox } from "../outbox";
import { ProposedQueue } from "../proposed";
import { TicketStore } from "../store";
import { harness, ticket } from "../test_fixtures";
import { listMemory } from "./memory";
import { TicketLists } from "./TicketLists";

const FIXTURE: Ticket[] = [
  ticket("a", "2026-03-05T10:00:00.000Z", { shortId: "1001", ticketType: "stuck", description: "Застряли люди" }),
  ticket("b", "2026-03-05T09:00:00.000Z", {
    shortId: "1002",
    status: "in_progress",
    ticketType: "emergency",
    objectName: "пр. Мира, 5",
    assignedMechanicName: "Сидоров",
    description: "Скрежет",
  }),
  ticket("c", "2026-03-05T08:00:00.000Z", {
    shortId: "1003",
    status: "waiting",
    ticketType: "intercom",
    objectName: "пр. Мира, 5",
    assignedMechanicName: "Петров",
    description: "Нет связи",
  }),
  ticket("d", "2026-03-04T08:00:00.000Z", {
    shortId: "1004",
    status: "completed",
    resolutionTime: "2026-02-20T08:00:00.000Z",
    completionReport: "Заменен датчик",
  }),
  ticket("e", "2026-03-03T08:00:00.000Z", { shortId: "1005", status: "archived", ticketType: "maintenance" }),
  ticket("f", "2026-03-06T08:00:00.000Z", { shortId: "1006", status: "proposed" }),
];

const MANAGER = ["tickets.list", "tickets.create", "tickets.update.any", "tickets.delete"];

let sent: SentRequest[];
let failDelete: Set<string>;
let failPatch: boolean;
let failQuick: boolean;
let store: TicketStore;

function setup(perms = MANAGER, proposedList: Ticket[] = []) {
  const sync = vi.fn(async (): Promise<TicketSyncAnswer> => ({
    tickets: FIXTURE,
    deletedIds: [],
    serverTime: "S1",
    nextSinceId: null,
    truncated: false,
  }));
  const h = harness({ sync }, { caps: { perms } });
  store = new TicketStore(h.deps);
  const outbox = new TicketOutbox({
    api: { createWithId: vi.fn() },
    store,
    accounts: h.accounts,
    realtime: h.realtime,
    storage: null,
  });
  const proposed = new ProposedQueue({
    api: { proposed: vi.fn(async () => proposedList) },
    store,
    realtime: h.realtime,
  });
  installTicketsModule({ store, outbox, proposed, capabilities: h.deps.capabilities });
  outbox.wire();
}

function show(url = "/cabinet/tickets/", active = true) {
  const navigate = vi.fn();
  const ui = (u: string, a: boolean) => (
    <UiProvider>
      <TicketLists url={u} active={a} navigate={navigate} />
    </UiProvider>
  );
  const view = render(ui(url, active));
  return { navigate, rerender: (u: string, a: boolean) => view.rerender(ui(u, a)), unmount: view.unmount };
}

const shownIds = () => [...document.querySelectorAll(".ticket-row")].map((el) => el.getAttribute("data-ticket-id"));
const card = (id: string) => document.querySelector(`.ticket-row[data-ticket-id="${id}"]`) as HTMLElement;
const deletes = () => sent.filter((r) => r.method === "DELETE").map((r) => r.path);

async function chooseFilter(label: string, value: string) {
  fireEvent.mouseDown(screen.getByRole("combobox", { name: label }));
  const option = await waitFor(() => {
    const found = [...document.querySelectorAll(".ant-select-item-option")].find((el) =>
      (el.textContent ?? "").startsWith(value),
    );
    if (!found) throw new Error(`no option ${value}`);
    return found;
  });
  fireEvent.click(option);
}

async function deleteFromMenu(id: string) {
  fireEvent.click(within(card(id)).getByRole("button", { name: "Действия с заявкой" }));
  const item = await screen.findByRole("menuitem", { name: "Удалить" });
  fireEvent.click(item);
}

// happy-dom lays nothing out; the windowed list needs a viewport to draw its rows into.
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
  failDelete = new Set();
  failPatch = false;
  failQuick = false;
  sent = fakeFetch((request) => {
    const id = /^\/tickets\/([^/?]+)$/.exec(request.path)?.[1];
    if (request.method === "GET" && request.path === "/objects")
      return {
        status: 200,
        body: [{ id: "o7", title: "ул. Садовая, 7", address: null, buildingsCount: 2, entrancesCount: 1 }],
      };
    if (request.method === "PATCH" && id)
      return failPatch ? { status: 500, body: {} } : { status: 200, body: { ...ticket(id), status: "proposed" } };
    if (request.method === "POST" && request.path.endsWith("/quick-action"))
      return failQuick ? { status: 500, body: {} } : { status: 200, body: { ok: true } };
    if (request.method === "DELETE" && id) {
      return failDelete.has(id) ? { status: 500, body: { message: "Сбой" } } : { status: 204 };
    }
    return { status: 404, body: {} };
  });
});

afterEach(async () => {
  // Unmounting commits a pending delete; let it reach the fake before it goes.
  cleanup();
  await new Promise((r) => setTimeout(r, 10));
  installTicketsModule(null);
  listMemory.setState({ last: null, views: {} });
  vi.unstubAllGlobals();
});

describe("ticket lists over a fixture", () => {
  it("the active list leaves out archived and proposed tickets, newest change first", async () => {
    setup();
    show();
    await waitFor(() => expect(shownIds()).toEqual(["a", "b", "c", "d"]));
    expect(within(card("a")).getByText("№ 1001")).toBeTruthy();
    // A finished ticket shows its report in place of the description.
    expect(within(card("d")).getByText("Сделано: Заменен датчик")).toBeTruthy();
    expect(screen.getByRole("tab", { name: /Активные/ }).textContent).toContain("4");
  });

  it.each([
    ["search by object, any case", "МИРА", null, ["b", "c"]],
    ["search by number", "1003", null, ["c"]],
    ["search by engineer", "сидор", null, ["b"]],
    ["search with spaces around", "  застряли ", null, ["a"]],
    ["status filter", "", ["Статус", "Ожидание"], ["c"]],
    ["engineer filter: nobody assigned", "", ["Механик", "Не назначен"], ["a", "d"]],
    ["type filter", "", ["Тип", "Неисправность ДС"], ["c"]],
    ["filter and search together", "скрежет", ["Механик", "Петров"], []],
  ])("%s", async (_name, query, filter, expected) => {
    setup();
    show();
    await waitFor(() => expect(shownIds()).toHaveLength(4));
    if (query)
      fireEvent.change(screen.getByRole("searchbox", { name: "Поиск по заявкам" }), { target: { value: query } });
    if (filter) await chooseFilter(filter[0], filter[1]);
    await waitFor(() => expect(shownIds()).toEqual(expected));
    if (!expected.length) {
      expect(screen.getByText("Заявки не найдены")).toBeTruthy();
      expect(screen.getByRole("button", { name: "Очистить поиск" })).toBeTruthy();
      fireEvent.click(screen.getByRole("button", { name: "Сбросить фильтры" }));
      await waitFor(() => expect(shownIds()).toEqual(["b"]));
    }
  });

  it("history holds completed and archived tickets grouped by month, newest first", async () => {
    setup();
    show("/cabinet/tickets/history/");
    await waitFor(() => expect(shownIds()).toEqual(["e", "d"]));
    const headings = screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent);
    expect(headings).toEqual(["Март 2026 1", "Февраль 2026 1"]);
  });

  it("shows the empty text of the list", async () => {
    setup();
    store.state.setState({ list: [], ready: true });
    show();
    expect(await screen.findByText("Активных заявок пока нет")).toBeTruthy();
  });

  it("keeps the tickets under a stale notice when a sync fails", async () => {
    setup();
    show();
    await waitFor(() => expect(shownIds()).toHaveLength(4));
    act(() => store.state.setState({ error: "Нет сети" }));
    expect(screen.getByText("Данные не обновлены")).toBeTruthy();
    expect(shownIds()).toHaveLength(4);
  });

  it("without the right to update any ticket the menu has no edit, archive or delete, and cards no check boxes", async () => {
    setup(["tickets.list"]);
    show();
    await waitFor(() => expect(shownIds()).toHaveLength(4));
    expect(screen.queryAllByRole("checkbox")).toHaveLength(0);
    fireEvent.click(within(card("d")).getByRole("button", { name: "Действия с заявкой" }));
    await screen.findByRole("menuitem", { name: "Открыть" });
    expect(screen.queryByRole("menuitem", { name: "Удалить" })).toBeNull();
    expect(screen.queryByRole("menuitem", { name: "Архивировать" })).toBeNull();
  });
});

describe("deferred delete", () => {
  async function selectAndDelete(ids: string[]) {
    for (const id of ids) fireEvent.click(within(card(id)).getByRole("checkbox"));
    expect(screen.getByText(`Выбрано: ${ids.length}`)).toBeTruthy();
    fireEvent.click(
      within(screen.getByRole("toolbar", { name: "Выбранные заявки" })).getByRole("button", { name: "Удалить" }),
    );
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getAllByText(`Удалить выбранные заявки: ${ids.length}?`).length).toBeGreaterThan(0);
    fireEvent.click(within(dialog).getByRole("button", { name: "Удалить" }));
  }

  it("deleting three and cancelling brings them back and sends nothing", async () => {
    setup();
    show();
    await waitFor(() => expect(shownIds()).toHaveLength(4));
    await selectAndDelete(["a", "b", "c"]);
    await waitFor(() => expect(shownIds()).toEqual(["d"]));
    expect(screen.getByRole("status").textContent).toContain("Удалено: 3");
    fireEvent.click(screen.getByRole("button", { name: "Отменить" }));
    await waitFor(() => expect(shownIds()).toEqual(["a", "b", "c", "d"]));
    await new Promise((r) => setTimeout(r, 20));
    expect(deletes()).toEqual([]);
  });

  it("a second delete commits the first at once", async () => {
    setup();
    show();
    await waitFor(() => expect(shownIds()).toHaveLength(4));
    await deleteFromMenu("a");
    await waitFor(() => expect(shownIds()).toEqual(["b", "c", "d"]));
    expect(deletes()).toEqual([]);
    await deleteFromMenu("b");
    await waitFor(() => expect(deletes()).toEqual(["/tickets/a"]));
    await waitFor(() => expect(store.state.getState().list.some((t) => t.id === "a")).toBe(false));
    expect(screen.getByRole("status").textContent).toContain("Удалено: 1");
    expect(shownIds()).toEqual(["c", "d"]);
  });

  it("leaving the screen commits the pending delete", async () => {
    setup();
    const view = show();
    await waitFor(() => expect(shownIds()).toHaveLength(4));
    await deleteFromMenu("c");
    await waitFor(() => expect(shownIds()).toEqual(["a", "b", "d"]));
    view.unmount();
    await waitFor(() => expect(deletes()).toEqual(["/tickets/c"]));
    await waitFor(() => expect(store.state.getState().list.map((t) => t.id)).not.toContain("c"));
  });

  it("switching to another tab of the workspace commits it too", async () => {
    setup();
    const view = show();
    await waitFor(() => expect(shownIds()).toHaveLength(4));
    await deleteFromMenu("b");
    view.rerender("/cabinet/tickets/", false);
    await waitFor(() => expect(deletes()).toEqual(["/tickets/b"]));
  });

  it("when some deletes fail, the deleted ones leave the store and only the failed ones come back", async () => {
    setup();
    const view = show();
    await waitFor(() => expect(shownIds()).toHaveLength(4));
    failDelete.add("b");
    await selectAndDelete(["a", "b", "c"]);
    await waitFor(() => expect(shownIds()).toEqual(["d"]));
    view.unmount();
    show();
    await waitFor(() => expect(deletes().sort()).toEqual(["/tickets/a", "/tickets/b", "/tickets/c"]));
    await waitFor(() => expect(store.state.getState().list.map((t) => t.id)).toEqual(["b", "d", "e", "f"]));
    expect(shownIds()).toEqual(["b", "d"]);
  });

  it("shows the failure text on the screen where the delete failed", async () => {
    setup();
    show();
    await waitFor(() => expect(shownIds()).toHaveLength(4));
    failDelete.add("a");
    await deleteFromMenu("a");
    await deleteFromMenu("d");
    expect((await screen.findAllByText("Не удалось удалить заявки.")).length).toBeGreaterThan(0);
    await waitFor(() => expect(shownIds()).toEqual(["a", "b", "c"]));
  });
});

describe("opening and coming back", () => {
  it("the whole card opens its ticket, by click and by keyboard, but not from its controls", async () => {
    setup();
    const { navigate } = show();
    await waitFor(() => expect(shownIds()).toHaveLength(4));
    fireEvent.click(within(card("b")).getByText("Скрежет"));
    expect(navigate).toHaveBeenLastCalledWith("/cabinet/tickets/view/?id=b");
    fireEvent.keyDown(card("c"), { key: "Enter" });
    expect(navigate).toHaveBeenLastCalledWith("/cabinet/tickets/view/?id=c");
    navigate.mockClear();
    fireEvent.click(within(card("a")).getByRole("checkbox"));
    fireEvent.click(within(card("a")).getByRole("button", { name: "Действия с заявкой" }));
    expect(navigate).not.toHaveBeenCalled();
    expect(screen.getByText("Выбрано: 1")).toBeTruthy();
  });

  it("a list opened again keeps its search and filters, and the ticket page knows which list it was", async () => {
    setup();
    const first = show("/cabinet/tickets/history/");
    await waitFor(() => expect(shownIds()).toHaveLength(2));
    fireEvent.change(screen.getByRole("searchbox", { name: "Поиск по истории" }), { target: { value: "1004" } });
    await waitFor(() => expect(shownIds()).toEqual(["d"]));
    first.unmount();
    expect(listMemory.getState().last).toBe("history");
    show("/cabinet/tickets/history/");
    await waitFor(() => expect(shownIds()).toEqual(["d"]));
    expect((screen.getByRole("searchbox", { name: "Поиск по истории" }) as HTMLInputElement).value).toBe("1004");
  });
});

describe("compact lists", () => {
  it("one line per ticket with the same menu and selection, remembered for the account", async () => {
    setup();
    const first = show();
    await waitFor(() => expect(shownIds()).toHaveLength(4));
    fireEvent.click(screen.getByRole("radio", { name: "Строки" }));
    await waitFor(() => expect(document.querySelectorAll(".ticket-line")).toHaveLength(4));
    const line = card("b");
    expect(line.textContent).toContain("№ 1002");
    expect(line.textContent).toContain("пр. Мира, 5");
    expect(line.textContent).toContain("Сидоров");
    fireEvent.click(within(card("a")).getByRole("checkbox"));
    expect(screen.getByText("Выбрано: 1")).toBeTruthy();
    fireEvent.click(within(line).getByRole("button", { name: "Действия с заявкой" }));
    expect(await screen.findByRole("menuitem", { name: "Удалить" })).toBeTruthy();
    fireEvent.click(within(line).getByText("пр. Мира, 5"));
    expect(first.navigate).toHaveBeenLastCalledWith("/cabinet/tickets/view/?id=b");
    const stored = Object.keys(localStorage).filter((k) => k.startsWith("orvex.tickets.density:"));
    expect(stored.map((k) => localStorage.getItem(k))).toEqual(["compact"]);

    // Opened again, the list keeps the look; another account has its own.
    first.unmount();
    show("/cabinet/tickets/history/");
    await waitFor(() => expect(document.querySelectorAll(".ticket-line")).toHaveLength(2));
    cleanup();
    signIn([session("u2", "c1")]);
    show();
    await waitFor(() => expect(document.querySelectorAll(".ticket-row.ticket-card")).toHaveLength(4));
    expect(document.querySelectorAll(".ticket-line")).toHaveLength(0);
  });
});

describe("proposed tickets", () => {
  const REVIEWER = ["tickets.list", "tickets.proposed.list", "tickets.update.any"];
  const queue = [
    ticket("p1", undefined, { shortId: "2001", status: "proposed", createdAt: "2026-03-05T10:00:00.000Z" }),
    ticket("p2", undefined, { shortId: "2002", status: "proposed", createdAt: "2026-03-05T09:00:00.000Z" }),
    ticket("p3", undefined, {
      shortId: "2003",
      status: "proposed",
      createdAt: "2026-03-05T08:00:00.000Z",
      objectId: "",
      objectName: "",
    }),
  ];
  const review = (id: string, name: string) => fireEvent.click(within(card(id)).getByRole("button", { name }));
  const quickActions = () =>
    sent.filter((r) => r.path.endsWith("/quick-action")).map((r) => [r.path, (r.body as { action: string }).action]);

  it("a rejected ticket shown again by cancelling keeps its place and nothing is sent", async () => {
    setup(REVIEWER, queue);
    show("/cabinet/tickets/proposed/");
    await waitFor(() => expect(shownIds()).toEqual(["p1", "p2", "p3"]));
    review("p2", "Отклонить");
    await waitFor(() => expect(shownIds()).toEqual(["p1", "p3"]));
    expect(screen.getByRole("status").textContent).toContain("Заявка №2002 отклонена");
    fireEvent.click(screen.getByRole("button", { name: "Отменить" }));
    await waitFor(() => expect(shownIds()).toEqual(["p1", "p2", "p3"]));
    expect(quickActions()).toEqual([]);
  });

  it("a failed rejection brings the ticket back and its failure stays until dismissed", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    setup(REVIEWER, queue);
    failQuick = true;
    show("/cabinet/tickets/proposed/");
    await waitFor(() => expect(shownIds()).toHaveLength(3));
    review("p1", "Отклонить");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_500);
    });
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Не удалось отклонить заявку.");
    await waitFor(() => expect(shownIds()).toContain("p1"));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
    expect(screen.getByRole("alert").textContent).toContain("Не удалось отклонить заявку.");
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button"));
    await waitFor(() => expect(screen.queryByText("Не удалось отклонить заявку.")).toBeNull());
    vi.useRealTimers();
  });

  it("rejecting commits when the next review starts", async () => {
    setup(REVIEWER, queue);
    show("/cabinet/tickets/proposed/");
    await waitFor(() => expect(shownIds()).toHaveLength(3));
    review("p1", "Отклонить");
    review("p2", "Отклонить");
    await waitFor(() => expect(quickActions()).toEqual([["/tickets/p1/quick-action", "reject"]]));
  });

  it.each([
    ["saved", false, [["/tickets/p3/quick-action", "approve"]]],
    ["refused", true, []],
  ])(
    "accepting a ticket without an object sends approve only after the object was %s",
    async (_n, refuse, expected) => {
      setup(REVIEWER, queue);
      failPatch = refuse;
      show("/cabinet/tickets/proposed/");
      await waitFor(() => expect(shownIds()).toHaveLength(3));
      review("p3", "Принять");
      const dialog = await screen.findByRole("dialog");
      expect(
        within(dialog).getByText("Заявка №2003 создана без объекта. Укажите объект перед принятием."),
      ).toBeTruthy();
      fireEvent.mouseDown(within(dialog).getByRole("combobox", { name: "Объект" }));
      const option = await waitFor(() => {
        const found = document.querySelector(".ant-select-item-option");
        if (!found) throw new Error("no objects yet");
        return found;
      });
      fireEvent.click(option);
      expect(await within(dialog).findByText("У объекта несколько корпусов или подъездов.")).toBeTruthy();
      expect(quickActions()).toEqual([]);
      fireEvent.click(within(dialog).getByRole("button", { name: "Принять" }));
      if (refuse) expect(await screen.findByText("Не удалось назначить объект.")).toBeTruthy();
      await waitFor(() => expect(sent.some((r) => r.method === "PATCH" && r.path === "/tickets/p3")).toBe(true));
      await waitFor(() => expect(quickActions()).toEqual(expected));
      const patch = sent.findIndex((r) => r.method === "PATCH");
      const approve = sent.findIndex((r) => r.path.endsWith("/quick-action"));
      if (!refuse) expect(approve).toBeGreaterThan(patch);
      else expect(shownIds()).toContain("p3");
    },
  );
});
