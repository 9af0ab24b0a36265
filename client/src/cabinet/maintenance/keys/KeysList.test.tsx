import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { UiProvider } from "../../../core/ui";
import type { MaintenanceApi } from "../api";
import { installMaintenanceModule } from "../module";
import { keysApi } from "./api";
import { KeysList } from "./KeysList";
import type { KeyIssue } from "./model";

// Screens on a loaded machine take longer than the default second to draw.
const LOADED = { timeout: 10_000 };

function rights(initial: { ready: boolean; perms: string[] }) {
  let state = { ...initial, modules: [], hint: null };
  const listeners = new Set<() => void>();
  installMaintenanceModule({
    api: {} as MaintenanceApi,
    capabilities: {
      get: () => state as never,
      subscribe: (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
    },
    objects: async () => [],
  });
  return (next: { ready: boolean; perms: string[] }) => {
    state = { ...next, modules: [], hint: null };
    listeners.forEach((l) => l());
  };
}

const issue: KeyIssue = {
  id: "k1",
  shortId: "7",
  objectId: "o1",
  objectTitle: "Мира, 1",
  holderName: "Иванов",
  issuedAt: new Date(Date.now() - 3 * 3_600_000).toISOString(),
  outstanding: true,
  voided: false,
};

const draw = (url: string) =>
  render(
    <UiProvider>
      <KeysList url={url} active navigate={() => undefined} />
    </UiProvider>,
  );

describe("the key list's rights", () => {
  afterEach(() => {
    cleanup();
    installMaintenanceModule(null);
    vi.restoreAllMocks();
  });

  it("asks nothing until the rights are known, then loads the outstanding issues", async () => {
    const page = vi.spyOn(keysApi, "page").mockResolvedValue({ records: [issue], returnNormHours: 24 });
    const change = rights({ ready: false, perms: ["keys.view"] });
    draw("/cabinet/keys/");
    await act(async () => undefined);
    expect(page).not.toHaveBeenCalled();
    act(() => change({ ready: true, perms: ["keys.view"] }));
    expect(await screen.findByText("На руках: 3 ч. Норма: 24 ч", {}, LOADED)).toBeTruthy();
    expect(page.mock.calls[0][0]).toMatchObject({ outstanding: true, includeVoided: false });
    // Without "keys.issue" there is no way to issue.
    expect(screen.queryByRole("button", { name: "Выдать ключи" })).toBeNull();
  });

  it("locks the list without keys.view and shows the journal's empty period", async () => {
    const page = vi.spyOn(keysApi, "page").mockResolvedValue({ records: [], returnNormHours: 24 });
    rights({ ready: true, perms: [] });
    draw("/cabinet/keys/");
    expect(screen.getByText("Выдачи ключей недоступны")).toBeTruthy();
    expect(page).not.toHaveBeenCalled();
    cleanup();
    rights({ ready: true, perms: ["keys.view", "keys.export"] });
    draw("/cabinet/journals/keys/?filterPeriod=2025-2");
    expect(await screen.findByText("За период записей нет", {}, LOADED)).toBeTruthy();
    expect(page.mock.calls.at(-1)?.[0]).toMatchObject({ from: "2025-03-01", to: "2025-03-31", includeVoided: true });
    expect(screen.getByRole("button", { name: "Экспорт" })).toBeTruthy();
  });
});
