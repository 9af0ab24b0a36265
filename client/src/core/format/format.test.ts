import { afterEach, describe, expect, it, vi } from "vitest";
import {
  DeferredActions,
  addDays,
  countLabel,
  formatDate,
  formatDateTime,
  formatTime,
  isLocalDate,
  localDate,
  periodBounds,
  periodOf,
  plural,
  relativeTime,
  resetTimeZone,
  shiftPeriod,
  timeZone,
} from ".";

const LIFT = ["лифт", "лифта", "лифтов"] as const;

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetTimeZone();
});

describe("plural", () => {
  it.each([
    [0, "лифтов"],
    [1, "лифт"],
    [2, "лифта"],
    [4, "лифта"],
    [5, "лифтов"],
    [11, "лифтов"],
    [12, "лифтов"],
    [14, "лифтов"],
    [21, "лифт"],
    [22, "лифта"],
    [101, "лифт"],
    [111, "лифтов"],
    [112, "лифтов"],
    [1004, "лифта"],
  ])("%i → %s", (n, form) => {
    expect(plural(n, LIFT)).toBe(form);
  });

  it("countLabel puts the number first", () => {
    expect(countLabel(3, LIFT)).toBe("3 лифта");
  });
});

describe("relativeTime", () => {
  const now = Date.UTC(2026, 2, 15, 12, 0, 0);
  it.each([
    [0, "только что"],
    [59_999, "только что"],
    [-5_000, "только что"],
    [60_000, "1 мин назад"],
    [59 * 60_000 + 59_000, "59 мин назад"],
    [3_600_000, "1 ч назад"],
    [23 * 3_600_000 + 3_599_000, "23 ч назад"],
    [86_400_000, "1 дн назад"],
    [6 * 86_400_000 + 86_399_000, "6 дн назад"],
  ])("%i ms ago → %s", (age, text) => {
    expect(relativeTime(now - age, now)).toBe(text);
  });

  it("shows the date from 7 days on", () => {
    expect(relativeTime(now - 7 * 86_400_000, now, "Europe/Moscow")).toBe("08.03.2026");
  });
});

describe("dates and periods", () => {
  const moment = "2026-03-31T21:30:00Z";

  it.each([
    ["Europe/Moscow", "01.04.2026", "00:30", "2026-04-01", "2026-04"],
    ["UTC", "31.03.2026", "21:30", "2026-03-31", "2026-03"],
    ["Asia/Vladivostok", "01.04.2026", "07:30", "2026-04-01", "2026-04"],
  ])("in %s", (zone, date, time, day, period) => {
    expect(formatDate(moment, zone)).toBe(date);
    expect(formatTime(moment, zone)).toBe(time);
    expect(formatDateTime(moment, zone)).toBe(`${date} ${time}`);
    expect(localDate(moment, zone)).toBe(day);
    expect(periodOf(moment, zone)).toBe(period);
  });

  it("shows a local date as that very day whatever the zone", () => {
    expect(formatDate("2026-01-05", "America/Los_Angeles")).toBe("05.01.2026");
    expect(formatDate("garbage")).toBe("");
  });

  it("falls back to Europe/Moscow when the browser's zone cannot be read", () => {
    vi.spyOn(Intl.DateTimeFormat.prototype, "resolvedOptions").mockReturnValue(
      {} as Intl.ResolvedDateTimeFormatOptions,
    );
    resetTimeZone();
    expect(timeZone()).toBe("Europe/Moscow");
  });

  it.each([
    ["2026-01", -1, "2025-12"],
    ["2026-12", 1, "2027-01"],
    ["2026-03", 24, "2028-03"],
    ["bad", 1, ""],
  ])("shiftPeriod(%s, %i) → %s", (period, months, expected) => {
    expect(shiftPeriod(period, months)).toBe(expected);
  });

  it("period bounds, day arithmetic and validation", () => {
    expect(periodBounds("2028-02")).toEqual({ from: "2028-02-01", to: "2028-02-29" });
    expect(addDays("2026-02-28", 1)).toBe("2026-03-01");
    expect(addDays("2026-01-01", -1)).toBe("2025-12-31");
    expect([isLocalDate("2026-02-29"), isLocalDate("2028-02-29"), isLocalDate("2026-13-01")]).toEqual([
      false,
      true,
      false,
    ]);
  });
});

describe("DeferredActions", () => {
  it("commits after 5 s unless cancelled", async () => {
    vi.useFakeTimers();
    const actions = new DeferredActions();
    const commit = vi.fn();
    const cancel = vi.fn();
    actions.start({ message: "Удалено: 2", commit });
    expect(actions.state.getState().pending?.message).toBe("Удалено: 2");
    await vi.advanceTimersByTimeAsync(4_999);
    expect(commit).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(commit).toHaveBeenCalledTimes(1);
    expect(actions.state.getState().pending).toBeNull();

    const second = vi.fn();
    const id = actions.start({ message: "Удалено: 1", commit: second, cancel });
    expect(actions.cancel(id)).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(second).not.toHaveBeenCalled();
    expect(cancel).toHaveBeenCalledTimes(1);
  });

  it("starting another action or leaving the screen commits the pending one at once", async () => {
    vi.useFakeTimers();
    const actions = new DeferredActions();
    const first = vi.fn();
    const second = vi.fn();
    const firstId = actions.start({ message: "a", commit: first });
    actions.start({ message: "b", commit: second });
    await vi.advanceTimersByTimeAsync(0);
    expect(first).toHaveBeenCalledTimes(1);
    expect(actions.cancel(firstId)).toBe(false);
    actions.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(second).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1]);
  });
});
