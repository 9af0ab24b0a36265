import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeApi, type FakeApi } from "../../../core/testing/fake_http";
import { UiProvider } from "../../../core/ui";
import type { Lift } from "../../objects";
import { UnscheduledDialog } from "./dialogs";

const lift: Lift = {
  id: "l1",
  objectId: "o1",
  location: "Подъезд 1",
  entrance: null,
  modelName: null,
  factoryNumber: null,
  registrationNumber: "77-1",
  kind: null,
  stopsCount: 9,
  capacity: 400,
  nextServiceDate: null,
  decommissionedAt: null,
};

describe("unscheduled inspection", () => {
  let api: FakeApi;
  beforeEach(() => {
    api = installFakeApi();
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  async function open() {
    const onDone = vi.fn();
    render(
      <UiProvider>
        <UnscheduledDialog open lifts={[lift]} onClose={() => undefined} onDone={onDone} />
      </UiProvider>,
    );
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Лифт" }));
    fireEvent.click(await screen.findByTitle("Подъезд 1 (№77-1)"));
    return onDone;
  }
  const press = () => fireEvent.click(screen.getByRole("button", { name: /Записать осмотр/ }));
  const sent = () => api.calls("POST /inspections").map((c) => c.body as { idempotencyKey: string; result: string });

  it("keeps one key until an answer settles it and never sends a changed body under it", async () => {
    api.on(
      "POST /inspections",
      () => {
        throw new TypeError("Failed to fetch");
      },
      { status: 422, body: { error: "invalid idempotency key reuse" } },
      { status: 201, body: { id: "i1", liftId: "l1", plannedDate: "2025-06-10", status: "done" } },
    );
    const onDone = await open();
    press();
    await waitFor(() => expect(sent()).toHaveLength(1));
    await screen.findByText(/Не удалось|Нет соединения|Failed/);
    press();
    await waitFor(() => expect(sent()).toHaveLength(2));
    expect(sent()[1].idempotencyKey).toBe(sent()[0].idempotencyKey);

    // 422 settles the attempt; a changed body before that would have been refused.
    await waitFor(() =>
      expect((screen.getByRole("button", { name: /Записать осмотр/ }) as HTMLButtonElement).disabled).toBe(false),
    );
    fireEvent.change(screen.getByLabelText("Результаты осмотра"), { target: { value: "Скрип" } });
    press();
    await waitFor(() => expect(sent()).toHaveLength(3));
    expect(sent()[2].idempotencyKey).not.toBe(sent()[0].idempotencyKey);
    expect(sent()[2].result).toBe("Скрип");
    await waitFor(() => expect(onDone).toHaveBeenCalled());
  });

  it("refuses a changed body after a lost answer with a Russian text and sends nothing", async () => {
    api.on("POST /inspections", () => {
      throw new TypeError("Failed to fetch");
    });
    await open();
    press();
    await waitFor(() => expect(sent()).toHaveLength(1));
    await waitFor(() =>
      expect((screen.getByRole("button", { name: /Записать осмотр/ }) as HTMLButtonElement).disabled).toBe(false),
    );
    fireEvent.change(screen.getByLabelText("Результаты осмотра"), { target: { value: "Скрип" } });
    press();
    await screen.findByText(/Результат предыдущей отправки неизвестен/);
    expect(sent()).toHaveLength(1);
  });

  it("refuses defects described as nothing found, sending nothing", async () => {
    await open();
    fireEvent.change(screen.getByLabelText("Результаты осмотра"), { target: { value: "  ЗАМЕЧАНИЙ НЕТ " } });
    fireEvent.click(screen.getByText("Выявлены неисправности"));
    press();
    await screen.findByText("Опишите выявленные неисправности.");
    expect(sent()).toHaveLength(0);
  });
});
