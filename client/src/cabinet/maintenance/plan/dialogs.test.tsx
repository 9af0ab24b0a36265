import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NetError } from "../../../core/api";
import { UiProvider } from "../../../core/ui";
import { visitRow, type VisitWork } from "../model";
import { MoveVisitDialog, ShiftWorkDialog } from "./dialogs";

const work = (
  assetId: string,
  period: string,
  done = false,
  produces: VisitWork["produces"] = "maintenance",
): VisitWork => ({
  assetId,
  period,
  produces,
  planName: produces === "maintenance" ? "ТО-1" : "Осмотр",
  planSlug: "to-1",
  done,
  shifted: false,
});

// l1 done, l2 open in June, l3 open in May (carried over): two periods, two requests.
const row = visitRow({
  date: "2025-06-12",
  objectId: "o1",
  mechanicId: "7",
  mechanicName: "Петров",
  objectTitle: "Мира, 1",
  works: [
    work("l1", "2025-06", true),
    work("l2", "2025-06"),
    work("l2", "2025-06", false, "inspection"),
    work("l3", "2025-05"),
  ],
});

function renderMove(api: { shift: ReturnType<typeof vi.fn>; workcal: ReturnType<typeof vi.fn> }) {
  const onMoved = vi.fn();
  const onClose = vi.fn();
  render(
    <UiProvider>
      <MoveVisitDialog row={row} today="2025-06-10" api={api as never} onClose={onClose} onMoved={onMoved} />
    </UiProvider>,
  );
  return { onMoved, onClose };
}

const day = (value: string) => fireEvent.change(screen.getByLabelText("Новый день"), { target: { value } });

describe("moving a visit", () => {
  afterEach(cleanup);

  it("sends one shift per period of the open works, one after another, and counts the moved lifts", async () => {
    let running = 0;
    const shift = vi.fn(async (body: { scope: { assetIds: string[] } }) => {
      expect(running).toBe(0);
      running += 1;
      await new Promise((r) => setTimeout(r, 5));
      running -= 1;
      return body.scope.assetIds.map((assetId) =>
        assetId === "l3" ? { assetId, reason: "already completed" } : { assetId },
      );
    });
    const api = { shift, workcal: vi.fn(async () => []) };
    const { onMoved } = renderMove(api);
    expect(
      screen.getByText(/Мира, 1\. 2 лифта с незакрытыми работами\. Периоды работ: Июнь 2025, Май 2025\./),
    ).toBeTruthy();
    day("2025-06-17");
    fireEvent.click(screen.getByRole("button", { name: "Перенести на вт, 17 июн" }));
    expect(await screen.findByText("Перенесен 1 лифт на вт, 17 июн")).toBeTruthy();
    expect(shift.mock.calls.map((c) => c[0])).toEqual([
      { period: "2025-06", scope: { assetIds: ["l2"] }, shiftedTo: "2025-06-17" },
      { period: "2025-05", scope: { assetIds: ["l3"] }, shiftedTo: "2025-06-17" },
    ]);
    expect(api.workcal).toHaveBeenCalledWith("2025-06-17", "2025-06-17");
    expect(onMoved).toHaveBeenCalled();
  });

  it("asks before a day off even when the calendar fails, then moves without asking again", async () => {
    const api = { shift: vi.fn(async () => []), workcal: vi.fn(async () => Promise.reject(new Error("offline"))) };
    renderMove(api);
    day("2025-06-14");
    fireEvent.click(screen.getByRole("button", { name: "Перенести на сб, 14 июн" }));
    expect(await screen.findByText("Перенести на выходной?")).toBeTruthy();
    expect(screen.getByText(/сб, 14 июн — нерабочий день по производственному календарю/)).toBeTruthy();
    expect(api.shift).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Перенести" }));
    expect(await screen.findByText("Выезд не перенесен: работы отсутствуют или уже выполнены")).toBeTruthy();
    expect(api.workcal).toHaveBeenCalledTimes(1);
  });

  it("refuses days outside the range without a request and shows the server's refusal", async () => {
    const api = {
      shift: vi.fn(async () =>
        Promise.reject(
          new NetError(400, "Ошибка запроса (400)", undefined, { error: "shiftedTo must stay inside the month" }),
        ),
      ),
      workcal: vi.fn(async () => []),
    };
    const { onClose } = renderMove(api);
    day("2025-06-09");
    fireEvent.click(screen.getByRole("button", { name: "Перенести на пн, 9 июн" }));
    expect(await screen.findByText("Перенос только вперед — не раньше сегодня.")).toBeTruthy();
    day("2025-07-01");
    fireEvent.click(screen.getByRole("button", { name: "Перенести на вт, 1 июл" }));
    expect(await screen.findByText("Только внутри месяца")).toBeTruthy();
    expect(api.workcal).not.toHaveBeenCalled();
    day("2025-06-11");
    fireEvent.click(screen.getByRole("button", { name: "Перенести на ср, 11 июн" }));
    await waitFor(() => expect(api.shift).toHaveBeenCalled());
    expect(await screen.findByText("Только внутри месяца")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("moving or skipping one lift's work", () => {
  afterEach(cleanup);
  const target = { assetId: "l2", period: "2025-06", date: "2025-06-12", liftName: "Подъезд 2", workLabel: "ТО-1" };

  it("needs a reason, skips the month or moves it, and assigns an engineer at once", async () => {
    const api = { shift: vi.fn(async () => [{ assetId: "l2" }]), assign: vi.fn(async () => undefined) };
    const onDone = vi.fn();
    render(
      <UiProvider>
        <ShiftWorkDialog
          work={target}
          engineers={[{ id: "9", name: "Сидоров" }]}
          api={api as never}
          onClose={() => undefined}
          onDone={onDone}
        />
      </UiProvider>,
    );
    expect(screen.getByText("Подъезд 2 · ТО-1")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Пропустить месяц" }));
    expect(await screen.findByText("Выберите причину", { selector: "p" })).toBeTruthy();
    expect(api.shift).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Причина" }));
    fireEvent.click(await screen.findByTitle("Авария"));
    fireEvent.click(screen.getByRole("button", { name: "Перенести" }));
    expect(await screen.findByText("Выберите другую дату")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Пропустить месяц" }));
    expect(await screen.findByText("Месяц пропущен")).toBeTruthy();
    expect(api.shift).toHaveBeenCalledWith({ period: "2025-06", assetId: "l2", reason: "Авария", drop: true });

    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Механик" }));
    fireEvent.click(await screen.findByTitle("Сидоров"));
    expect(await screen.findByText("Механик назначен: Сидоров")).toBeTruthy();
    expect(api.assign).toHaveBeenCalledWith({ mechanicId: "9", period: "2025-06", assetIds: ["l2"] });
  });

  it("shows the mapped failure, and no engineer choice without the right", async () => {
    const api = {
      shift: vi.fn(async () =>
        Promise.reject(new NetError(403, "Ошибка запроса (403)", undefined, { error: "forbidden: own visit only" })),
      ),
      assign: vi.fn(),
    };
    render(
      <UiProvider>
        <ShiftWorkDialog
          work={{ ...target, liftName: undefined }}
          engineers={null}
          api={api as never}
          onClose={() => undefined}
          onDone={() => undefined}
        />
      </UiProvider>,
    );
    expect(screen.getByText("Перенос")).toBeTruthy();
    expect(screen.queryByRole("combobox", { name: "Механик" })).toBeNull();
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Причина" }));
    fireEvent.click(await screen.findByTitle("Нет доступа"));
    fireEvent.change(screen.getByLabelText("Новая дата"), { target: { value: "2025-06-20" } });
    fireEvent.click(screen.getByRole("button", { name: "Перенести" }));
    expect(await screen.findByText("Только свой выезд")).toBeTruthy();
  });
});
