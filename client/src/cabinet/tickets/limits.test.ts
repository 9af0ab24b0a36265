import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { TICKET_TEXT_MAX, textLength, textTooLong } from "./model";

describe("ticket text limit", () => {
  it("is the number the server refuses above", () => {
    // Tests run from client/.
    const header = readFileSync(resolve(process.cwd(), "../server/src/tickets/limits.hpp"), "utf8");
    const server = Number(/kTicketTextMax\s*=\s*(\d+)/.exec(header)?.[1]);
    expect(server).toBe(TICKET_TEXT_MAX);
  });

  it("counts characters as the server does, not UTF-16 units", () => {
    expect(textLength("жёлтый")).toBe(6);
    expect(textLength("🛗")).toBe(1);
    expect(textTooLong("Описание", "ж".repeat(TICKET_TEXT_MAX))).toBeNull();
    expect(textTooLong("Описание", "🛗".repeat(TICKET_TEXT_MAX))).toBeNull();
    expect(textTooLong("Описание", "ж".repeat(TICKET_TEXT_MAX + 1))).toBe(
      "Поле «Описание» длиннее 5000 символов. Сократите текст.",
    );
  });
});
