import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../../core/api";
import { ticket } from "../test_fixtures";
import type { Ticket } from "../model";
import { OTHER_TICKET_OPENED, TicketActions, WAIT_FOR_SAVE } from "./guarded";
import type { Me } from "./rules";

const me: Me = { id: "7", name: "Кузнецов", perms: ["tickets.action.accept"] };
const working = (updatedAt: string, extra: Partial<Ticket> = {}) =>
  ticket("t1", updatedAt, { status: "in_progress", assignedMechanicId: "7", ticketType: "emergency", ...extra });

function setup(fresh: Ticket, update: (id: string, body: Record<string, unknown>) => Promise<Ticket>) {
  const api = { get: vi.fn(async () => fresh), update: vi.fn(update) };
  const store = { upsertFromServer: vi.fn(), isLocal: vi.fn(() => false) };
  return { api, store, actions: new TicketActions({ api, store }) };
}

describe("guarded change", () => {
  it("computes on the fresh copy and sends its updatedAt as the token", async () => {
    const fresh = working("2026-03-01T11:00:00.000Z", { completionReport: "Проверено" });
    const saved = { ...fresh, status: "completed", updatedAt: "2026-03-01T11:05:00.000Z" };
    const { api, store, actions } = setup(fresh, async () => saved);
    await expect(actions.run("finish", "t1", me, { text: "Заменен датчик" })).resolves.toBe(saved);
    expect(api.update).toHaveBeenCalledWith("t1", {
      status: "completed",
      completionReport: "Проверено\n\nЗаменен датчик",
      completionReportMediaUrls: [],
      expectedUpdatedAt: "2026-03-01T11:00:00.000Z",
    });
    expect(store.upsertFromServer).toHaveBeenCalledWith(saved);
  });

  it("a race lost on the server shows its message, or the action's text, and merges nothing", async () => {
    const fresh = working("2026-03-01T11:00:00.000Z");
    const conflict = new ApiError(409, "Заявка уже изменена. Обновите ее и повторите.", "ticket_changed");
    const { store, actions } = setup(fresh, async () => {
      throw conflict;
    });
    await expect(actions.run("resume", "t1", me)).rejects.toThrow(/Возобновление|изменена/);
    await expect(actions.run("finish", "t1", me, { text: "x" })).rejects.toThrow(
      "Заявка уже изменена. Обновите ее и повторите.",
    );
    const silent = setup(fresh, async () => {
      throw new ApiError(409, "");
    });
    await expect(silent.actions.run("finish", "t1", me, { text: "x" })).rejects.toThrow("Не удалось закрыть заявку.");
    expect(store.upsertFromServer).not.toHaveBeenCalled();
    expect(silent.store.upsertFromServer).not.toHaveBeenCalled();
  });

  it("a fresh copy that no longer allows the action is refused before anything is sent", async () => {
    // Someone else finished it meanwhile: the page's copy still says in progress.
    const fresh = working("2026-03-01T11:10:00.000Z", { status: "completed" });
    const { api, actions } = setup(fresh, async () => fresh);
    await expect(actions.run("finish", "t1", me, { text: "x" })).rejects.toThrow(
      "Заявка больше недоступна для завершения. Обновите ее.",
    );
    await expect(actions.run("pause", "t1", me, { pause: { reasons: new Set(["parts"]), other: "" } })).rejects.toThrow(
      "Работы по заявке недоступны для изменения. Обновите ее.",
    );
    expect(api.update).not.toHaveBeenCalled();
  });

  it("runs one change at a time, refuses outbox tickets and changes for a ticket no longer open", async () => {
    let release!: (t: Ticket) => void;
    const fresh = working("2026-03-01T11:00:00.000Z");
    const { api, store, actions } = setup(fresh, () => new Promise<Ticket>((r) => (release = r)));
    actions.open("t1");
    const first = actions.run("finish", "t1", me, { text: "x" });
    await expect(actions.run("archive", "t1", me)).rejects.toThrow(WAIT_FOR_SAVE);
    await vi.waitFor(() => expect(api.update).toHaveBeenCalledTimes(1));
    release(fresh);
    await first.catch(() => undefined);

    store.isLocal.mockReturnValueOnce(true);
    await expect(actions.accept(fresh, me)).rejects.toThrow(WAIT_FOR_SAVE);

    const other = setup(working("2026-03-01T11:00:00.000Z"), async (id) => working(id));
    other.actions.open("t2");
    await expect(other.actions.run("finish", "t1", me, { text: "x" })).rejects.toThrow(OTHER_TICKET_OPENED);
    expect(other.api.update).not.toHaveBeenCalled();
  });
});
