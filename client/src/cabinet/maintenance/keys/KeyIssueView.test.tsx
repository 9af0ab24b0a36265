import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UiProvider } from "../../../core/ui";
import type { KeySet } from "../../objects";
import type { MaintenanceApi } from "../api";
import { installMaintenanceModule } from "../module";
import { keysApi } from "./api";
import { KeyIssueView } from "./KeyIssueView";
import type { KeyIssue } from "./model";

// Screens on a loaded machine take longer than the default second to draw.
const LOADED = { timeout: 10_000 };

const base: KeyIssue = {
  id: "k1",
  shortId: "12",
  objectId: "o1",
  objectTitle: "Мира, 1",
  machineRoom: "МП 1",
  keySetId: "s1",
  keySetLabel: "Основной комплект",
  holderName: "Иванов",
  issuedAt: "2025-03-09T22:30:00Z",
  issuedByName: "Лебедев",
  outstanding: true,
  voided: false,
};

const keySet = (state: KeySet["state"]): KeySet => ({
  id: "s1",
  label: "Основной комплект",
  keysCount: 1,
  opens: [],
  storage: "",
  state,
  issue: { id: "k1", overdue: false },
});

function draw(record: KeyIssue, set: () => Promise<KeySet>) {
  const page = vi.spyOn(keysApi, "page").mockResolvedValue({ records: [record], returnNormHours: 24 });
  vi.spyOn(keysApi, "keySet").mockImplementation(set);
  render(
    <UiProvider>
      <KeyIssueView id="k1" objectId="o1" date="2025-03-09" returnTo="/cabinet/keys/" navigate={() => undefined} />
    </UiProvider>,
  );
  return page;
}

describe("the issue screen", () => {
  beforeEach(() => {
    const state = { ready: true, perms: ["keys.view", "keys.issue", "keys.void"], modules: [], hint: null };
    installMaintenanceModule({
      api: {} as MaintenanceApi,
      capabilities: { get: () => state as never, subscribe: () => () => undefined },
      objects: async () => [],
    });
  });
  afterEach(() => {
    cleanup();
    installMaintenanceModule(null);
    vi.restoreAllMocks();
  });

  it("searches one day around the date and takes back a set in circulation", async () => {
    const page = draw(base, () => Promise.resolve(keySet("active")));
    expect(await screen.findByRole("button", { name: "Принять возврат" }, LOADED)).toBeTruthy();
    expect(page.mock.calls[0][0]).toMatchObject({
      objectId: "o1",
      from: "2025-03-08",
      to: "2025-03-10",
      includeVoided: true,
    });
    expect(screen.getByText("Вернуть к")).toBeTruthy();
  });

  it("offers no return for a lost set, nor while the set's state is unknown", async () => {
    draw(base, () => Promise.resolve(keySet("lost")));
    expect(
      await screen.findByText("Комплект утерян. Выдача не закрывается обычным возвратом.", {}, LOADED),
    ).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Принять возврат" })).toBeNull();
    cleanup();
    draw(base, () => Promise.reject(new Error("offline")));
    expect(await screen.findByText("Не удалось загрузить состояние комплекта. Повторите.", {}, LOADED)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Принять возврат" })).toBeNull();
    expect(screen.getByRole("button", { name: "Изменить" })).toBeTruthy();
  });

  it("notes a row voided after it went into a document, and a missing record", async () => {
    const voided = {
      ...base,
      outstanding: false,
      voided: true,
      voidReason: "Дубль записи",
      exportedAt: "2025-03-10T08:00:00Z",
      voidedAt: "2025-03-11T08:00:00Z",
    };
    draw(voided, () => Promise.resolve(keySet("active")));
    expect(await screen.findByText("Строка аннулирована после выдачи документа", {}, LOADED)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Аннулировать" })).toBeNull();
    cleanup();
    draw({ ...base, id: "other" }, () => Promise.resolve(keySet("active")));
    expect(await screen.findByText("Запись не найдена", {}, LOADED)).toBeTruthy();
  });
});
