import { describe, expect, it } from "vitest";
import {
  LIST_HAS_PROBLEMS,
  LIST_TOO_LONG,
  ROW_BAD_KIND,
  ROW_BAD_NUMBERS,
  ROW_TOO_MANY_COLUMNS,
  bulkFooter,
  listProblem,
  parseListRows,
  patternCountNote,
} from "./bulkRows";

describe("Из списка", () => {
  it("splits by tab when the line has one, else by ';', and reads kinds", () => {
    const rows = parseListRows("Левый\tOTIS; Gen2\t123\t17\t630\t77-1\tгрузовой\n\n Правый ; M ; 124 ; ; ; ; п ");
    expect(
      rows.map((r) => [
        r.number,
        r.lift.location,
        r.lift.modelName,
        r.lift.factoryNumber,
        r.lift.stopsCount,
        r.lift.capacity,
        r.lift.registrationNumber,
        r.lift.kind,
        r.problem,
      ]),
    ).toEqual([
      [1, "Левый", "OTIS; Gen2", "123", 17, 630, "77-1", "freight", null],
      [2, "Правый", "M", "124", 0, 0, null, "passenger", null],
    ]);
  });

  it.each([
    ["8 columns", "a;b;c;1;2;r;п;x", ROW_TOO_MANY_COLUMNS],
    ["stops not digits", "a;b;c;1.5;2", ROW_BAD_NUMBERS],
    ["capacity negative", "a;b;c;1;-2", ROW_BAD_NUMBERS],
    ["kind not recognised", "a;b;c;1;2;r;эскалатор", ROW_BAD_KIND],
  ])("%s", (_name, line, problem) => {
    const rows = parseListRows(line);
    expect(rows[0].problem).toBe(problem);
    expect(listProblem(rows)).toBe(LIST_HAS_PROBLEMS);
  });

  it("refuses 201 lines and takes 200", () => {
    const lines = (n: number) => Array.from({ length: n }, (_, i) => `Лифт ${i + 1};M;${i}`).join("\n");
    expect(listProblem(parseListRows(lines(201)))).toBe(LIST_TOO_LONG);
    expect(listProblem(parseListRows(lines(200)))).toBeNull();
  });

  it("pattern limits and the footer", () => {
    expect([patternCountNote(0), patternCountNote(1), patternCountNote(100), patternCountNote(101)]).toEqual([
      "Минимум 1 лифт",
      null,
      null,
      "Не больше 100 за один раз",
    ]);
    expect(bulkFooter({ adding: false, blocked: false, count: 21 })).toBe("Будет добавлено: 21 лифт");
    expect(bulkFooter({ adding: false, blocked: true, count: 3 })).toBe("Проверьте данные перед добавлением");
    expect(bulkFooter({ adding: true, blocked: false, count: 3 })).toBe("Добавление оборудования…");
  });
});
