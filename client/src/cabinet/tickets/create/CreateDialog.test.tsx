import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ObservableStore } from "../../../core/store";
import { UiProvider } from "../../../core/ui";
import { installTicketsModule, type TicketsModule } from "../module";
import type { TicketCapabilities } from "../store";
import { CreateTicketDialog, CreateTicketPage } from "./CreateDialog";
import { closeCreateDialog, openCreateDialog } from "./state";

function withRights(caps: Partial<TicketCapabilities>) {
  const store = new ObservableStore<TicketCapabilities>({
    ready: true,
    perms: [],
    objectIds: null,
    hint: null,
    ...caps,
  });
  installTicketsModule({
    capabilities: { get: () => store.getState(), subscribe: (l: () => void) => store.subscribe(l) },
    outbox: { editableDraft: () => null },
  } as unknown as TicketsModule);
}

afterEach(() => {
  act(() => closeCreateDialog());
  cleanup();
  installTicketsModule(null);
});

describe("creating without the right", () => {
  it.each([
    ["the dialog, rights loaded", { ready: true, perms: ["tickets.list"] }],
    ["the dialog, remembered rights", { ready: false, hint: { perms: ["tickets.list"], modules: [] } }],
  ])("%s: the permission screen and no form", (_name, caps) => {
    withRights(caps as Partial<TicketCapabilities>);
    render(
      <UiProvider>
        <CreateTicketDialog />
      </UiProvider>,
    );
    act(() => openCreateDialog());
    expect(screen.getByText("Нет доступа в создание заявок. Доступ выдает администратор компании.")).toBeTruthy();
    expect(screen.queryByRole("form")).toBeNull();
  });

  it("the create page the same", () => {
    withRights({ ready: true, perms: ["tickets.list"] });
    render(
      <UiProvider>
        <CreateTicketPage url="/cabinet/tickets/create/" active navigate={() => undefined} />
      </UiProvider>,
    );
    expect(screen.getByText("Недостаточно прав")).toBeTruthy();
    expect(screen.queryByRole("form")).toBeNull();
  });
});
