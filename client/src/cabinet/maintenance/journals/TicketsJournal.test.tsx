import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../../core/api";
import { UiProvider } from "../../../core/ui";
import type { Ticket } from "../../tickets";
import { ticketsApi } from "../../tickets/api";
import { lifecycleApi } from "../../tickets/lifecycle";
import type { MaintenanceApi } from "../api";
import { installMaintenanceModule } from "../module";
import { TicketsJournal } from "./TicketsJournal";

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
