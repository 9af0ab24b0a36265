import { describe, expect, it } from "vitest";
import { ticket } from "../test_fixtures";
import type { Ticket } from "../model";
import {
  FINISH_NO_REPORT,
  RefusedChange,
  computeChange,
  finishProblem,
  pauseParagraph,
  primaryAction,
  repairParagraph,
  type GuardedAction,
  type Me,
} from "./rules";
import {
  appendParagraph,
  formatDuration,
  historyLook,
  keyTime,
  lastPauseReasons,
  progressStage,
  statusBadge,
  unionMedia,
} from "./vocabulary";

const engineer: Me = { id: "7", name: "Кузнецов", perms: ["tickets.list", "tickets.action.accept"] };
const other: Me = { id: "8", name: "Другой", perms: ["tickets.list", "tickets.action.accept"] };
const manager: Me = {
  id: "2",
  name: "Диспетчер",
  perms: ["tickets.list", "tickets.update.any", "tickets.action.accept"],
};
const viewer: Me = { id: "9", name: "Зритель", perms: ["tickets.list"] };
const people = { engineer, other, manager, viewer };

const withReport = (status: string): Ticket =>
  ticket("t1", "2026-03-01T10:00:00.000Z", {
    status,
    assignedMechanicId: "7",
    completionReport: "Проверено",
    ticketType: "emergency",
  });

// status × action × who → allowed, new status, history title sent.
const table: Array<[string, GuardedAction, keyof typeof people, boolean, string | undefined, string | undefined]> = [
  ["in_progress", "finish", "engineer", true, "completed", undefined],
  ["in_progress", "finish", "other", false, undefined, undefined],
  ["in_progress", "finish", "manager", true, "completed", undefined],
  ["in_progress", "pause", "engineer", true, "waiting", "Работы приостановлены"],
  ["waiting", "pause", "engineer", false, undefined, undefined],
  ["waiting", "resume", "engineer", true, "in_progress", undefined],
  ["waiting", "resume", "other", false, undefined, undefined],
  ["completed", "archive", "manager", true, "archived", undefined],
  ["completed", "archive", "engineer", false, undefined, undefined],
  ["archived", "unarchive", "manager", true, "completed", undefined],
  ["archived", "unarchive", "viewer", false, undefined, undefined],
  ["in_progress", "report", "engineer", true, undefined, "Запись добавлена в отчет"],
  ["in_progress", "report", "manager", false, undefined, undefined],
  ["completed", "report", "manager", true, undefined, "Запись добавлена в отчет"],
  ["archived", "report", "engineer", false, undefined, undefined],
  ["archived", "attach", "manager", true, undefined, "Вложения добавлены в отчет"],
  ["in_progress", "repair", "manager", true, "waiting", "Нужен ремонт: АР"],
  ["in_progress", "repair", "engineer", false, undefined, undefined],
];

describe("transitions", () => {
  it.each(table)("%s × %s × %s → allowed %s, status %s, event %s", (status, action, who, allowed, next, title) => {
    const input = {
      text: "Заменен датчик",
      files: ["demo/ticket-files/1.jpg"],
      pause: { reasons: new Set(["parts" as const]), other: "" },
      repair: { kind: "repair_emergency" as const, fault: "Обрыв каната", liftStopped: true, partsAwaited: true },
    };
    const run = () => computeChange(action, withReport(status), people[who], input);
    if (!allowed) {
      expect(run).toThrow(RefusedChange);
      return;
    }
    const change = run();
    expect(change.status).toBe(next);
    expect(change.timelineEventTitle).toBe(title);
  });

  it.each([
    ["new", "engineer", "accept"],
    ["new", "viewer", null],
    ["waiting", "engineer", "resume"],
    ["in_progress", "other", null],
    ["in_progress", "engineer", "finish"],
    ["completed", "manager", "archive"],
    ["completed", "engineer", null],
  ] as const)("the primary action of %s for %s is %s", (status, who, action) => {
    expect(primaryAction(withReport(status), people[who])).toBe(action);
  });

  it("offers nothing on a ticket still in the outbox", () => {
    expect(primaryAction(withReport("new"), manager, true)).toBeNull();
  });
});

describe("finishing rules", () => {
  const stuck = (extra: Partial<Ticket>) =>
    ticket("s", undefined, { ticketType: "stuck", status: "in_progress", ...extra });
  it.each([
    [stuck({}), "x", 0, "Не указано время застревания. Укажите его в сведениях заявки."],
    [stuck({ eventTime: "2026-03-01T09:00:00.000Z" }), "", 0, FINISH_NO_REPORT],
    [
      stuck({ eventTime: "2026-03-01T09:00:00.000Z" }),
      "Освободили",
      0,
      "Не указано время освобождения. Укажите его в сведениях заявки.",
    ],
    [
      ticket("p", undefined, { status: "in_progress" }),
      "",
      0,
      "Не указано время остановки. Укажите его в сведениях заявки.",
    ],
    [ticket("e", undefined, { status: "in_progress", ticketType: "emergency" }), "Только текст", 0, null],
    [ticket("f", undefined, { status: "in_progress", ticketType: "emergency" }), "", 1, null],
    [ticket("g", undefined, { status: "in_progress", ticketType: "emergency" }), "  ", 0, FINISH_NO_REPORT],
  ])("rule %#", (t, text, files, problem) => {
    expect(finishProblem(t, text, files)).toBe(problem);
  });
});

describe("report paragraphs", () => {
  it("pause lists reasons in list order with «Другое» replaced, and refuses an empty «Другое»", () => {
    expect(pauseParagraph(new Set(["other", "parts"]), " ключи у УК ")).toBe(
      "Работы приостановлены — Ожидание запчастей, ключи у УК",
    );
    expect(pauseParagraph(new Set(["other"]), "  ")).toBeNull();
    expect(pauseParagraph(new Set(), "")).toBeNull();
  });

  it("repair with parts awaited carries both paragraphs and the pause notice reads the parts", () => {
    const text = repairParagraph({ kind: "repair", fault: "Обрыв каната", liftStopped: true, partsAwaited: true })!;
    expect(text).toBe("Нужен ремонт: Обрыв каната\nЛифт остановлен\n\nРаботы приостановлены — Ожидание запчастей");
    const report = appendParagraph("  Проверено  ", text);
    expect(report.startsWith("Проверено\n\nНужен ремонт: ")).toBe(true);
    expect(lastPauseReasons(report)).toBe("Ожидание запчастей");
  });

  it("media only grow, without repeats", () => {
    expect(unionMedia(["a", "b"], ["b", "c"])).toEqual(["a", "b", "c"]);
  });
});

describe("vocabulary", () => {
  it.each([
    [{ type: "statusChanged", title: "Awaiting parts", timestamp: "" }, "Ожидание запчастей"],
    [{ type: "statusChanged", timestamp: "" }, "Изменен статус"],
    [{ type: "statusChanged", title: " In Progress ", timestamp: "" }, "Взята в работу"],
    [{ type: "statusChanged", title: "Работы приостановлены", timestamp: "" }, "Работы приостановлены"],
    [{ type: "odd", timestamp: "" }, "Событие"],
    [{ type: "completed", timestamp: "" }, "Заявка выполнена"],
  ])("history %# reads %s", (event, title) => {
    expect(historyLook(event).title).toBe(title);
  });

  it("durations are whole minutes, never negative", () => {
    expect(formatDuration(59_999)).toBe("0 мин");
    expect(formatDuration(-5)).toBe("0 мин");
    expect(formatDuration(3_600_000)).toBe("1 ч");
    expect(formatDuration(3_660_000 + 59_000)).toBe("1 ч 1 мин");
  });

  it("badges, stages and key times follow the ticket", () => {
    expect(statusBadge(ticket("a", undefined, { ticketType: "stuck" }))).toEqual({
      label: "Застревание",
      tone: "danger",
    });
    expect(statusBadge(ticket("a", undefined, { status: "in_progress", fieldStage: "enRoute" })).label).toBe("В пути");
    expect(progressStage({ status: "waiting" })).toEqual({ step: 2, label: "Ожидание" });
    const done = ticket("k", undefined, {
      status: "completed",
      ticketType: "stuck",
      eventTime: "2026-03-01T09:00:00.000Z",
      resolutionTime: "2026-03-01T10:30:00.000Z",
    });
    expect(keyTime(done, 0, "Europe/Moscow")).toBe("простой 1 ч 30 мин · Запуск 13:30");
    expect(keyTime(ticket("n"), Date.parse("2026-03-01T09:05:00.000Z"))).toBe("ждет 5 мин");
  });
});
