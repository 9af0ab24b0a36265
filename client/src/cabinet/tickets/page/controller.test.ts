import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../../core/api";
import { ObservableStore } from "../../../core/store";
import type { Me } from "../lifecycle";
import type { Ticket } from "../model";
import { ticket } from "../test_fixtures";
import { TicketPageController } from "./controller";
import { fileRef } from "./useTicketPage";

const me: Me = { id: "7", name: "Кузнецов", perms: ["tickets.list", "tickets.action.accept"] };

function page(held: Ticket, api: Partial<Record<"get" | "update" | "remove", ReturnType<typeof vi.fn>>> = {}) {
  const list = new ObservableStore<{ list: Ticket[] }>({ list: [held] });
  const deps = {
    api: { get: vi.fn(async () => held), update: vi.fn(), remove: vi.fn(), ...api },
    store: {
      state: list,
      isLocal: () => false,
      upsertFromServer: (t: Ticket) => list.setState({ list: [t] }),
      removeTickets: vi.fn(),
    },
    upload: vi.fn(async () => "k/ticket-files/a.jpg"),
  };
  const controller = new TicketPageController(deps as never);
  controller.open(held.id);
  return { controller, deps };
}

describe("ticket page controller", () => {
  it("shows one outcome at a time: a failed check after a success replaces it", async () => {
    const fresh = ticket("t1");
    const accepted = {
      ...fresh,
      status: "in_progress",
      assignedMechanicId: "7",
      updatedAt: "2026-03-01T11:00:00.000Z",
    };
    const { controller } = page(fresh, { update: vi.fn(async () => accepted) });
    await controller.accept(fresh, me);
    expect(controller.state.getState().outcome).toEqual({ kind: "success", text: "Заявка принята в работу" });
    // "stopped" without an event time cannot be finished: the check's text takes the line.
    controller.startFinish(accepted);
    expect(controller.state.getState().outcome).toEqual({
      kind: "failure",
      text: "Не указано время остановки. Укажите его в сведениях заявки.",
    });
    expect(controller.state.getState().dialog).toBeNull();
  });

  it("a new action clears the last outcome before it runs", async () => {
    const fresh = ticket("t1");
    let answer!: (t: Ticket) => void;
    const update = vi.fn(() => new Promise<Ticket>((r) => (answer = r)));
    const { controller } = page(fresh, {
      update: vi.fn().mockRejectedValueOnce(new ApiError(500, "")).mockImplementation(update),
    });
    await controller.accept(fresh, me);
    expect(controller.state.getState().outcome?.kind).toBe("failure");
    const second = controller.accept(fresh, me);
    expect(controller.state.getState().outcome).toBeNull();
    expect(controller.state.getState().busy).toBe(true);
    answer({ ...fresh, status: "in_progress" });
    await second;
    expect(controller.state.getState()).toMatchObject({ busy: false, outcome: { kind: "success" } });
  });

  it("a failed upload stops before any change is sent", async () => {
    const working = ticket("t1", undefined, {
      status: "in_progress",
      ticketType: "emergency",
      assignedMechanicId: "7",
    });
    const { controller, deps } = page(working);
    deps.upload.mockRejectedValue(new ApiError(0, ""));
    controller.setText("Заменен датчик");
    controller.setFiles([new File(["x"], "a.jpg")]);
    await controller.addToReport(working, me);
    expect(deps.api.update).not.toHaveBeenCalled();
    expect(controller.state.getState().outcome).toEqual({ kind: "failure", text: "Не удалось загрузить файлы." });
    expect(controller.state.getState().text).toBe("Заменен датчик");
  });

  it.each([
    [
      "no connection",
      new ApiError(0, "Нет соединения", undefined, undefined, { fromAnswer: false }),
      "Не удалось загрузить заявку.",
      true,
    ],
    ["not found", new ApiError(404, "Заявка не найдена."), "Заявка не найдена.", false],
  ])(
    "a load without a copy that fails with %s shows the error, stale only when the copy may come",
    async (_n, error, text, stale) => {
      const held = ticket("t1");
      const { controller, deps } = page(held, { get: vi.fn().mockRejectedValue(error) });
      deps.store.state.setState({ list: [] });
      await controller.load();
      expect(controller.state.getState()).toMatchObject({ loadError: text, stale });
    },
  );

  it("opening another ticket drops the late answer of the previous one", async () => {
    const answers: Array<(t: Ticket) => void> = [];
    const first = ticket("t1");
    const { controller } = page(first, { get: vi.fn(() => new Promise<Ticket>((r) => answers.push(r))) });
    controller.open("t2");
    answers[0]({ ...first, description: "Поздний ответ" });
    await Promise.resolve();
    expect(controller.state.getState()).toMatchObject({ id: "t2", fetched: null });
  });
});

describe("uploaded file reference", () => {
  it.each([
    [
      "the key when the answer has one",
      { key: "s/ticket-files/a.jpg", url: "/api/v1/files/s/ticket-files/a.jpg" },
      "s/ticket-files/a.jpg",
    ],
    ["the file key of older answers", { fileKey: "abc" }, "abc"],
    ["the address when nothing else is there", { url: "/api/v1/files/abc" }, "/api/v1/files/abc"],
  ])("%s", (_name, answer, ref) => {
    expect(fileRef(answer)).toBe(ref);
  });
});
