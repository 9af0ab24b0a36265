import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../../core/api";
import { ObservableStore } from "../../../core/store";
import type { Ticket } from "../model";
import { ticket } from "../test_fixtures";
import { TicketPage } from "./TicketPage";

// The page over a store of tickets, rights and a user the test sets; the HTTP boundary is the
// tickets API.
const h = vi.hoisted(() => ({
  list: null as unknown as import("../../../core/store").ObservableStore<{ list: Ticket[] }>,
  caps: null as unknown as import("../../../core/store").ObservableStore<Record<string, unknown>>,
  user: { id: "7", name: "Кузнецов" } as { id: string; name: string },
  api: { get: vi.fn(), update: vi.fn(), remove: vi.fn() },
}));

vi.mock("../api", () => ({ ticketsApi: h.api }));
vi.mock("../../objects", () => ({
  objectsApi: { list: async () => [{ id: "o1", title: "ул. Ленина, 1" }], lifts: async () => [] },
}));
vi.mock("../../../core/accounts", () => ({
  useAccount: (sel: (s: { user: unknown }) => unknown) => sel({ user: h.user }),
}));
vi.mock("../../../core/cabinet", () => ({
  get capabilities() {
    return h.caps;
  },
}));
vi.mock("../module", () => {
  // One module per page, as in the product: the page keys its effects on the store.
  const module = {
    store: {
      get state() {
        return h.list;
      },
      isLocal: () => false,
      upsertFromServer: (t: Ticket) => {
        const others = h.list.getState().list.filter((x) => x.id !== t.id);
        h.list.setState({ list: [...others, t] });
      },
      removeTickets: vi.fn(),
    },
    outbox: { editableDraft: () => null, retryTicket: vi.fn(), discardTicket: vi.fn() },
  };
  return { ticketsModule: () => module };
});
vi.mock("../views", async () => {
  const { useStore } = await vi.importActual<typeof import("../../../core/store")>("../../../core/store");
  return {
    useTicket: (id: string | null) => useStore(h.list, (s) => s.list.find((t) => t.id === id)),
    useLocalTicketState: () => undefined,
  };
});

const working = (extra: Partial<Ticket> = {}) =>
  ticket("t1", "2026-03-01T10:00:00.000Z", {
    status: "in_progress",
    ticketType: "emergency",
    assignedMechanicId: "7",
    assignedMechanicName: "Кузнецов",
    completionReport: "Проверено",
    ...extra,
  });

function show(perms: string[], held: Ticket) {
  h.list = new ObservableStore({ list: [held] });
  h.caps = new ObservableStore({
    ready: true,
    perms,
    modules: [],
    objectIds: null,
    performerRoleSlugs: null,
    hint: null,
  });
  return render(<TicketPage url="/cabinet/tickets/view/?id=t1" active navigate={() => undefined} />);
}

describe("ticket page", () => {
  beforeEach(() => {
    h.api.get.mockReset();
    h.api.update.mockReset();
  });
  afterEach(() => cleanup());

  it("a finish that loses the race shows the server's text and keeps the shown ticket", async () => {
    h.api.get.mockResolvedValue(working());
    h.api.update.mockRejectedValue(
      new ApiError(409, "Заявка уже изменена. Обновите ее и повторите.", "ticket_changed"),
    );
    show(["tickets.list", "tickets.action.accept"], working());
    fireEvent.click(await screen.findByRole("button", { name: "Закрыть заявку" }));
    fireEvent.click(await screen.findByRole("button", { name: "Завершить" }));
    expect(await screen.findByText("Действие не выполнено")).toBeTruthy();
    expect(screen.getByText("Заявка уже изменена. Обновите ее и повторите.")).toBeTruthy();
    // Sent with the token of the fresh copy; nothing else changed on the page.
    expect(h.api.update.mock.calls[0][1]).toMatchObject({
      status: "completed",
      expectedUpdatedAt: "2026-03-01T10:00:00.000Z",
    });
    expect(screen.getByText("Проверено")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Закрыть заявку" })).toBeTruthy();
    expect(h.list.getState().list[0].status).toBe("in_progress");
  });

  it("an engineer who is not the assigned one and no manager gets no finish action", async () => {
    h.api.get.mockResolvedValue(working({ assignedMechanicId: "8" }));
    show(["tickets.list", "tickets.action.accept"], working({ assignedMechanicId: "8" }));
    await screen.findByText("Проверено");
    await waitFor(() => expect(h.api.get).toHaveBeenCalled());
    expect(screen.queryByRole("button", { name: "Закрыть заявку" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Приостановить работы" })).toBeNull();
  });

  it("a newer copy in the store replaces the shown one, an older one does not", async () => {
    h.api.get.mockResolvedValue(working());
    show(["tickets.list"], working());
    await screen.findByText("Проверено");
    await waitFor(() => expect(h.api.get).toHaveBeenCalled());
    act(() =>
      h.list.setState({ list: [working({ updatedAt: "2026-03-01T09:00:00.000Z", description: "Старая копия" })] }),
    );
    expect(screen.queryByText("Старая копия")).toBeNull();
    act(() =>
      h.list.setState({ list: [working({ updatedAt: "2026-03-01T11:00:00.000Z", description: "Новая копия" })] }),
    );
    expect(await screen.findByText("Новая копия")).toBeTruthy();
  });

  it("a failed reload keeps the store's copy under the stale notice; without a copy it shows the error", async () => {
    h.api.get.mockRejectedValue(new ApiError(500, ""));
    show(["tickets.list"], working());
    expect(await screen.findByText("Данные не обновлены")).toBeTruthy();
    expect(screen.getByText("Не удалось обновить заявку. Показаны последние загруженные данные.")).toBeTruthy();
    cleanup();
    h.api.get.mockRejectedValue(new ApiError(404, "Заявка не найдена."));
    h.list = new ObservableStore({ list: [] as Ticket[] });
    render(<TicketPage url="/cabinet/tickets/view/?id=t1" active navigate={() => undefined} />);
    expect(await screen.findByText("Заявка не найдена.")).toBeTruthy();
  });

  it("a pause with only «Другое» and no reason keeps its button disabled", async () => {
    h.api.get.mockResolvedValue(working());
    show(["tickets.list"], working());
    fireEvent.click(await screen.findByRole("button", { name: "Приостановить работы" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByText("Другое"));
    const ok = () => within(dialog).getByRole("button", { name: /Приостановить работы$/ }) as HTMLButtonElement;
    expect(ok().disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Причина"), { target: { value: "Нет ключей" } });
    expect(ok().disabled).toBe(false);
  });

  it("one outcome at a time: a failed finish check takes the place of the accept's success", async () => {
    const fresh = working({ status: "new", assignedMechanicId: null, completionReport: null });
    h.api.get.mockResolvedValue(fresh);
    h.api.update.mockImplementation(async () =>
      working({ completionReport: null, updatedAt: "2026-03-01T11:00:00.000Z" }),
    );
    show(["tickets.list", "tickets.action.accept"], fresh);
    fireEvent.click(await screen.findByRole("button", { name: "Принять в работу" }));
    expect(await screen.findByText("Заявка принята в работу")).toBeTruthy();
    fireEvent.click(await screen.findByRole("button", { name: "Закрыть заявку" }));
    expect(await screen.findByText("Для завершения нужен отчет о работе или вложение.")).toBeTruthy();
    expect(screen.queryByText("Заявка принята в работу")).toBeNull();
  });

  it("the edit dialog counts a long description and will not save one over the limit", async () => {
    h.api.get.mockResolvedValue(working());
    show(["tickets.list", "tickets.update.any"], working());
    fireEvent.click(await screen.findByRole("button", { name: "Редактировать" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Описание"), { target: { value: "ж".repeat(5001) } });
    expect(within(dialog).getByText("5001 / 5000")).toBeTruthy();
    expect((within(dialog).getByRole("button", { name: /Сохранить$/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a manager without the assign right edits without engineer fields", async () => {
    h.api.get.mockResolvedValue(working());
    h.api.update.mockImplementation(async (_id: string, body: Record<string, unknown>) =>
      working({ ...body, updatedAt: "2026-03-01T12:00:00.000Z" }),
    );
    show(["tickets.list", "tickets.update.any"], working());
    fireEvent.click(await screen.findByRole("button", { name: "Редактировать" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Описание"), { target: { value: "  Кнопка вызова не работает  " } });
    fireEvent.click(within(dialog).getByRole("button", { name: /Сохранить$/ }));
    await waitFor(() => expect(h.api.update).toHaveBeenCalled());
    const body = h.api.update.mock.calls[0][1] as Record<string, unknown>;
    expect(body.description).toBe("Кнопка вызова не работает");
    expect(body).not.toHaveProperty("assignedMechanicId");
    expect(body).not.toHaveProperty("assignedMechanicName");
    expect(body).not.toHaveProperty("status");
    expect(body).not.toHaveProperty("expectedUpdatedAt");
  });
});
