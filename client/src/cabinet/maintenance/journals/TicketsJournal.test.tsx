import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../../core/api";
import { UiProvider } from "../../../core/ui";
import type { Ticket } from "../../tickets";
import { ticketsApi } from "../../tickets/api";
import { lifecycleApi } from "../../tickets/lifecycle";
import type { MaintenanceApi } from "../api";
import { installMaintenanceModule } from "../module";
import { TicketsJournal } from "./TicketsJournal";

// The ticket page itself has its own tests: here it stands for what the panel hands it.
vi.mock("../../tickets/page/section", () => ({
  TicketPage: (p: { url: string; embedded?: boolean; navigate: (a: string) => void }) => (
    <div data-testid="ticket-page" data-url={p.url} data-embedded={String(!!p.embedded)}>
      <button onClick={() => p.navigate("/cabinet/tickets/")}>Страница удалила заявку</button>
    </div>
  ),
}));

function ticket(id: string, shortId: string): Ticket {
  return {
    id,
    shortId,
    objectId: "o1",
    objectName: "Ленина, 1",
    liftId: null,
    liftName: "Лифт 1",
    liftNumber: null,
    entrance: null,
    description: `Описание ${shortId}`,
    ticketType: "stuck",
    status: "completed",
    eventTime: null,
    resolutionTime: null,
    createdAt: new Date().toISOString(),
    updatedAt: new Date().toISOString(),
    creatorId: null,
    creatorName: null,
    assignedMechanicId: null,
    assignedMechanicName: null,
    photos: [],
    timeline: [],
    completionReportMediaUrls: [],
    source: "manual",
  };
}

async function deleteRow(shortId: string) {
  fireEvent.click(screen.getByRole("button", { name: `Действия: заявка ${shortId}` }));
  fireEvent.click(await screen.findByText("Удалить"));
}

describe("the tickets journal's deferred deletion", () => {
  let remove: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    const state = { ready: true, perms: ["tickets.list", "tickets.delete"], modules: [], hint: null };
    installMaintenanceModule({
      api: {} as MaintenanceApi,
      capabilities: { get: () => state as never, subscribe: () => () => undefined },
      objects: async () => [],
    });
    vi.spyOn(ticketsApi, "listAll").mockResolvedValue([ticket("a", "101"), ticket("b", "102")]);
    vi.spyOn(lifecycleApi, "journalCount").mockResolvedValue(0);
    remove = vi.fn(async () => undefined);
    vi.spyOn(ticketsApi, "remove").mockImplementation(remove as never);
  });
  afterEach(async () => {
    // Leaving the screen commits what is pending: let it reach the fakes before they go.
    cleanup();
    await act(async () => undefined);
    vi.restoreAllMocks();
    installMaintenanceModule(null);
  });

  const draw = async () => {
    render(
      <UiProvider>
        <TicketsJournal url="/cabinet/journals/tickets/?kind=lift" active navigate={() => undefined} />
      </UiProvider>,
    );
    await screen.findByText("Описание 101");
  };

  it("hides the row at once, and undo brings it back without a request", async () => {
    await draw();
    await deleteRow("101");
    expect(screen.queryByText("Описание 101")).toBeNull();
    const toasts = screen.getByRole("region", { name: "Уведомления" });
    fireEvent.click(await within(toasts).findByText("Отменить"));
    await screen.findByText("Описание 101");
    expect(remove).not.toHaveBeenCalled();
  });

  it("commits the pending deletion when a second one starts", async () => {
    await draw();
    await deleteRow("101");
    await deleteRow("102");
    await waitFor(() => expect(remove).toHaveBeenCalledWith("a"));
    expect(remove).not.toHaveBeenCalledWith("b");
  });

  it("brings the rows back with the server's text when the deletion fails", async () => {
    remove.mockRejectedValue(new ApiError(403, "Нет права удалять заявки"));
    await draw();
    await deleteRow("101");
    await deleteRow("102");
    await screen.findByText("Нет права удалять заявки");
    await act(async () => undefined);
    expect(screen.getByText("Описание 101")).toBeTruthy();
  });
});

function Routed(props: { start: string; seen: string[] }) {
  const [url, setUrl] = useState(props.start);
  return (
    <UiProvider>
      <TicketsJournal
        url={url}
        active
        navigate={(a) => {
          props.seen.push(a);
          setUrl(a);
        }}
      />
    </UiProvider>
  );
}

describe("the tickets journal's side panel and choice of rows", () => {
  let remove: ReturnType<typeof vi.fn>;
  let listAll: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    const state = { ready: true, perms: ["tickets.list", "tickets.delete"], modules: [], hint: null };
    installMaintenanceModule({
      api: {} as MaintenanceApi,
      capabilities: { get: () => state as never, subscribe: () => () => undefined },
      objects: async () => [],
    });
    listAll = vi
      .spyOn(ticketsApi, "listAll")
      .mockResolvedValue([ticket("a", "101"), ticket("b", "102"), ticket("c", "103")]);
    vi.spyOn(lifecycleApi, "journalCount").mockResolvedValue(0);
    remove = vi.fn(async () => undefined);
    vi.spyOn(ticketsApi, "remove").mockImplementation(remove as never);
  });
  afterEach(async () => {
    cleanup();
    await act(async () => undefined);
    vi.restoreAllMocks();
    installMaintenanceModule(null);
  });

  it("opens the ticket's page beside the rows and closes it when the page leaves for the lists", async () => {
    const seen: string[] = [];
    render(<Routed start="/cabinet/journals/tickets/?kind=lift" seen={seen} />);
    fireEvent.click(await screen.findByRole("button", { name: "Действия: заявка 102" }));
    fireEvent.click(await screen.findByText("Открыть"));
    const panel = await screen.findByRole("complementary", { name: "Детали заявки" });
    const page = await within(panel).findByTestId("ticket-page");
    expect(page.dataset.url).toBe("/cabinet/tickets/view/?id=b");
    expect(page.dataset.embedded).toBe("true");
    expect(seen.at(-1)).toContain("ticket=b");
    expect(screen.getByRole("region", { name: "Записи журнала" })).toBeTruthy();
    const loads = listAll.mock.calls.length;
    fireEvent.click(within(panel).getByText("Страница удалила заявку"));
    await waitFor(() => expect(screen.queryByRole("complementary", { name: "Детали заявки" })).toBeNull());
    expect(seen.at(-1)).not.toContain("ticket=");
    expect(seen).not.toContain("/cabinet/tickets/");
    await waitFor(() => expect(listAll.mock.calls.length).toBeGreaterThan(loads));
  });

  it("closes the panel when its ticket's row is deleted", async () => {
    render(<Routed start="/cabinet/journals/tickets/?kind=lift&ticket=a" seen={[]} />);
    await screen.findByRole("complementary", { name: "Детали заявки" });
    await deleteRow("101");
    await waitFor(() => expect(screen.queryByRole("complementary", { name: "Детали заявки" })).toBeNull());
    expect(screen.queryByText("Описание 101")).toBeNull();
  });

  it("deletes the chosen rows together through one deferred notice", async () => {
    render(<Routed start="/cabinet/journals/tickets/?kind=lift" seen={[]} />);
    fireEvent.click(await screen.findByRole("button", { name: "Действия: заявка 101" }));
    fireEvent.click(await screen.findByText("Выбрать"));
    const bar = await screen.findByRole("toolbar", { name: "Выбранные записи" });
    expect(within(bar).getByText("Выбрано: 1")).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: "Выбрать заявку 103" }));
    expect(within(bar).getByText("Выбрано: 2")).toBeTruthy();
    fireEvent.click(within(bar).getByRole("button", { name: "Удалить" }));
    expect(screen.queryByText("Описание 101")).toBeNull();
    expect(screen.queryByText("Описание 103")).toBeNull();
    expect(screen.getByText("Описание 102")).toBeTruthy();
    const toasts = screen.getByRole("region", { name: "Уведомления" });
    expect(within(toasts).getByText("Удалено: 2")).toBeTruthy();
    expect(screen.queryByRole("toolbar", { name: "Выбранные записи" })).toBeNull();
    // Leaving the screen commits it.
    cleanup();
    await waitFor(() => expect(remove).toHaveBeenCalledTimes(2));
    expect(remove.mock.calls.map((c) => c[0]).sort()).toEqual(["a", "c"]);
  });

  it("offers no choice of rows without the right to delete", async () => {
    const state = { ready: true, perms: ["tickets.list"], modules: [], hint: null };
    installMaintenanceModule({
      api: {} as MaintenanceApi,
      capabilities: { get: () => state as never, subscribe: () => () => undefined },
      objects: async () => [],
    });
    render(<Routed start="/cabinet/journals/tickets/?kind=lift" seen={[]} />);
    fireEvent.click(await screen.findByRole("button", { name: "Действия: заявка 101" }));
    await screen.findByText("Открыть");
    expect(screen.queryByText("Выбрать")).toBeNull();
    expect(screen.queryByText("Удалить")).toBeNull();
  });
});
