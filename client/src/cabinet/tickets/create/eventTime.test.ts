import { describe, expect, it } from "vitest";
import { isEventTimeValid, maskEventTime, minutesAgo, parseEventTime } from "./eventTime";

/** Types the keys one by one the way the input reports them: previous value plus the key at the caret. */
function typeKeys(keys: string): string {
  let value = "";
  let caret = 0;
  for (const key of keys) {
    const input = value.slice(0, caret) + key + value.slice(caret);
    const masked = maskEventTime(input, value, caret + 1);
    if (masked) {
      value = masked.value;
      caret = masked.caret;
    }
  }
  return value;
}

describe("event time mask while typing", () => {
  it.each([
    ["9", "09:"],
    ["930", "09:30"],
    ["1", "1"],
    ["12", "12:"],
    ["1230", "12:30"],
    ["25", "2"], // an hour of 25 is refused
    ["236", "23:"], // a minute starting with 6 is refused
    ["23605", "23:05"],
    ["23591", "23:59"], // a fifth digit is refused
    ["0a7b:", "07:"], // only digits and the colon
    ["7:05", "07:05"],
  ])("typing %s gives %s", (keys, expected) => {
    expect(typeKeys(keys)).toBe(expected);
  });

  it.each([
    ["930", "", "09:30"],
    ["9:30", "", "09:30"],
    ["23:50", "", "23:50"],
    [" 1 2 : 3 0 ", "", "12:30"],
    ["12:345", "08:00", null],
    ["2400", "", null],
    ["1:2:3", "", null],
  ])("pasting %j over %j gives %j", (pasted, previous, expected) => {
    expect(maskEventTime(pasted, previous)?.value ?? null).toBe(expected);
  });

  it("deleting back over the colon does not put it back", () => {
    expect(maskEventTime("12", "12:", 2)?.value).toBe("12");
    expect(maskEventTime("1", "12", 1)?.value).toBe("1");
  });

  it("keeps the caret after the same number of digits", () => {
    // "9" becomes "09:" and the caret goes past the colon, so the next digit is a minute.
    expect(maskEventTime("9", "", 1)).toEqual({ value: "09:", caret: 3 });
    // Editing the hour of "12:30": replacing its second digit keeps the caret after it.
    expect(maskEventTime("10:30", "12:30", 2)).toEqual({ value: "10:30", caret: 3 });
    expect(maskEventTime("1:30", "12:30", 1)).toEqual({ value: "01:30", caret: 2 });
  });

  it.each([
    [{ date: null, time: "" }, true],
    [{ date: null, time: "09:30" }, true],
    [{ date: null, time: "09:" }, false],
    [{ date: null, time: "9" }, false],
  ])("on leaving the field %j is valid: %s", (value, valid) => {
    expect(isEventTimeValid(value)).toBe(valid);
  });
});

describe("event time at submission", () => {
  const at = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo - 1, d, h, mi);

  it("ten minutes past midnight, 23:50 means the previous day", () => {
    expect(parseEventTime({ date: null, time: "23:50" }, at(2026, 3, 1, 0, 10))).toEqual(at(2026, 2, 28, 23, 50));
  });

  it.each([
    ["an earlier time is today", { date: null, time: "08:15" }, at(2026, 3, 5, 8, 15)],
    ["the current minute is today", { date: null, time: "09:00" }, at(2026, 3, 5, 9, 0)],
    ["a later time is yesterday", { date: null, time: "09:01" }, at(2026, 3, 4, 9, 1)],
    ["empty is now", { date: null, time: "" }, at(2026, 3, 5, 9, 0)],
    ["a full date in the past", { date: "2026-03-04", time: "22:00" }, at(2026, 3, 4, 22, 0)],
    ["a full date in the future is refused", { date: "2026-03-05", time: "09:30" }, null],
    ["an hour of 24 is refused", { date: null, time: "24:00" }, null],
    ["a partial time is refused", { date: null, time: "09:" }, null],
  ])("%s", (_name, value, expected) => {
    expect(parseEventTime(value, at(2026, 3, 5, 9, 0))).toEqual(expected);
  });

  it("quick choices keep their date across midnight", () => {
    const value = minutesAgo(30, at(2026, 3, 1, 0, 10));
    expect(value).toEqual({ date: "2026-02-28", time: "23:40" });
    expect(parseEventTime(value, at(2026, 3, 1, 0, 10))).toEqual(at(2026, 2, 28, 23, 40));
  });
});
