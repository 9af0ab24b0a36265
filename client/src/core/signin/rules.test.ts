import { describe, expect, it } from "vitest";
import { formatWait, isValidEmail, passwordMeter, passwordTooLong } from "./rules";

describe("sign-in input rules", () => {
  it.each([
    ["a".repeat(72), false],
    ["ж".repeat(25), false],
    ["ж".repeat(36), false],
    ["ж".repeat(37), true],
  ])("password %s too long: %s", (password, expected) => {
    expect(passwordTooLong(password)).toBe(expected);
  });

  it.each([
    ["ivan@firm.ru", true],
    ["ivan@firm", false],
    ["iv an@firm.ru", false],
    ["a@b@c.ru", false],
    ["@firm.ru", false],
  ])("address %s valid: %s", (email, expected) => {
    expect(isValidEmail(email)).toBe(expected);
  });

  it("rates passwords and formats the resend wait", () => {
    expect(passwordMeter("12345")).toEqual({ level: 0, label: "Короткий" });
    expect(passwordMeter("123456")).toEqual({ level: 4, label: "Подходит" });
    expect(passwordMeter("ж".repeat(40))).toEqual({ level: 2, label: "Не подходит" });
    expect([formatWait(60_000), formatWait(9_001), formatWait(0)]).toEqual(["1:00", "0:10", "0:00"]);
  });
});
