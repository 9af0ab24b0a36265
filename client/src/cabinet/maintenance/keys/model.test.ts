import { afterEach, describe, expect, it } from "vitest";
import { resetTimeZone } from "../../../core/format";
import {
  collectPages,
  dayWindow,
  hoursOnHand,
  isOverdue,
  progressOf,
  shownIssues,
  stateText,
  type IssuePage,
  type KeyIssue,
} from "./model";

const ISSUED = "2025-03-09T07:00:00Z";
const at = (hours: number, minutes = 0) => Date.parse(ISSUED) + hours * 3_600_000 + minutes * 60_000;

function issue(over: Partial<KeyIssue> = {}): KeyIssue {
  return {
    id: "k1",
    shortId: "1",
    objectId: "o1",
    holderName: "Иванов",
    issuedAt: ISSUED,
    outstanding: true,
    voided: false,
    ...over,
  };
}

describe("the overdue rule", () => {
  it.each([
    // norm, hours, minutes, state, caption
    [24, 24, 59, "На руках", "На руках: 24 ч. Норма: 24 ч"],
    [24, 25, 0, "Просрочено", "На руках: 25 ч. Норма: 24 ч"],
    [null, 500, 0, "На руках", "На руках: 500 ч. Срок не определен"],
    [48, 0, 30, "На руках", "На руках: 0 ч. Норма: 48 ч"],
  ] as const)("norm %s after %s h %s min: %s", (norm, hours, minutes, state, caption) => {
    const now = at(hours, minutes);
    expect(stateText(issue(), norm, now)).toBe(state);
    expect(progressOf(issue(), norm, now)?.caption).toBe(caption);
  });

  it("never counts negative hours, has no bar without a norm and caps the bar at full", () => {
    expect(hoursOnHand(ISSUED, at(-3))).toBe(0);
    expect(progressOf(issue(), null, at(5))?.fill).toBeNull();
    expect(progressOf(issue(), 24, at(12))?.fill).toBe(0.5);
    expect(progressOf(issue(), 24, at(100))?.fill).toBe(1);
  });

  it("marks only outstanding rows overdue; voided rows show no progress", () => {
    const late = at(30);
    expect(isOverdue(issue({ outstanding: false, returnedAt: ISSUED }), 24, late)).toBe(false);
    expect(stateText(issue({ outstanding: false, returnedAt: ISSUED }), 24, late)).toBe("Возвращены");
    expect(stateText(issue({ outstanding: false, voided: true }), 24, late)).toBe("Аннулирована");
    expect(progressOf(issue({ outstanding: false, voided: true }), 24, late)).toBeNull();
    expect(progressOf(issue({ outstanding: false, returnedAt: ISSUED }), 24, late)).toEqual({
      caption: "Возвращены 9 мар",
      fill: 1,
    });
  });
});

describe("the issue screen's day window", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
    resetTimeZone();
  });

  it.each([
    ["2025-03-09", "Europe/Moscow", "2025-03-08", "2025-03-10"],
    ["2025-10-26", "Europe/Berlin", "2025-10-25", "2025-10-27"],
    ["2025-03-30", "Europe/Berlin", "2025-03-29", "2025-03-31"],
    ["2025-01-01", "America/New_York", "2024-12-31", "2025-01-02"],
  ])("%s in %s: %s to %s", (date, tz, from, to) => {
    process.env.TZ = tz;
    resetTimeZone();
    expect(dayWindow(date)).toEqual({ from, to });
  });
});

describe("paging of the issue list", () => {
  const rows = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => issue({ id: `${prefix}${i}` }));

  it("reads pages of 200 until a short one, keeps one copy of each id and the last page's norm", async () => {
    const first = rows("a", 200);
    const second = [first[199], ...rows("b", 4)];
    const pages: Record<number, IssuePage> = {
      0: { records: first, returnNormHours: 24 },
      200: { records: second, returnNormHours: 48 },
    };
    const offsets: number[] = [];
    const result = await collectPages(async (offset) => {
      offsets.push(offset);
      return pages[offset] ?? { records: [] };
    });
    expect(offsets).toEqual([0, 200]);
    expect(result.norm).toBe(48);
    expect(result.records).toHaveLength(204);
    expect(result.records.filter((r) => r.id === "a199")).toHaveLength(1);
  });

  it.each([[0], [-5], ["24"], [undefined]])("takes a norm of %s as none", async (norm) => {
    const result = await collectPages(async () => ({ records: [issue()], returnNormHours: norm }));
    expect(result.norm).toBeNull();
  });
});

describe("what the list shows", () => {
  const older = issue({ id: "old", issuedAt: "2025-03-01T10:00:00Z", holderName: "Петров", holderOrg: "Лифт-Сервис" });
  const newer = issue({ id: "new", issuedAt: "2025-03-05T10:00:00Z", note: "Ключ от крыши" });
  const returned = issue({ id: "ret", outstanding: false, returnedAt: "2025-03-06T10:00:00Z" });
  const voided = issue({ id: "void", outstanding: false, voided: true, returnedAt: "2025-03-06T10:00:00Z" });
  const all = [older, newer, returned, voided];
  const ids = (list: KeyIssue[]) => list.map((r) => r.id);

  it("orders the oldest first on «На руках» and the newest first elsewhere", () => {
    expect(ids(shownIssues([newer, older], "out", ""))).toEqual(["old", "new"]);
    expect(ids(shownIssues([older, newer], "all", ""))).toEqual(["new", "old"]);
    expect(ids(shownIssues([older, newer], null, ""))).toEqual(["new", "old"]);
  });

  it("keeps returned, not voided rows on «Возвращены»", () => {
    expect(ids(shownIssues(all, "returned", ""))).toEqual(["ret"]);
  });

  it.each([
    ["лифт-сервис", ["old"]],
    ["КРЫШИ", ["new"]],
    ["петр", ["old"]],
  ])("finds «%s»", (query, found) => {
    expect(ids(shownIssues([older, newer], "all", query))).toEqual(found);
  });
});
