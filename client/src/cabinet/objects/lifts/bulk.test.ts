import { describe, expect, it } from "vitest";
import { generateLifts, parseSimpleList, previewOf } from "./bulk";

describe("the lifts page's simple form", () => {
  it("reads ';' columns only and takes invalid numbers as 0", () => {
    const [first, second] = parseSimpleList(
      "Левый; OTIS; 123; abc; 630; 77-1; груз\n\n\tПравый\t;;;2.5;;;пассажирский",
    );
    expect(first).toEqual({
      location: "Левый",
      entrance: null,
      modelName: "OTIS",
      factoryNumber: "123",
      registrationNumber: "77-1",
      kind: "freight",
      stopsCount: 0,
      capacity: 630,
    });
    // A tab is no separator here: the whole line up to ";" is the location.
    expect(second.location).toBe("Правый");
    expect(second.stopsCount).toBe(0);
    expect(second.kind).toBe("passenger");
  });

  it.each([
    [1, 1, null],
    [30, 30, null],
    [31, 30, "… и еще 1"],
    [120, 30, "… и еще 90"],
  ])("%i lines preview as %i rows (%s)", (lines, rows, more) => {
    const list = parseSimpleList(Array.from({ length: lines }, (_, i) => `Лифт ${i + 1}`).join("\n"));
    expect(list).toHaveLength(lines);
    const preview = previewOf(list);
    expect(preview.rows).toHaveLength(rows);
    expect(preview.more).toBe(more);
  });

  it.each([
    [150, 100],
    [100, 100],
    [3, 3],
    [0, 0],
    [-2, 0],
  ])("the generator makes min(%i, 100) lifts", (count, made) => {
    const lifts = generateLifts({
      count,
      template: "Подъезд {n}",
      modelName: "",
      kind: null,
      stopsCount: "9",
      capacity: "x",
    });
    expect(lifts).toHaveLength(made);
    if (made) {
      expect(lifts[made - 1]).toMatchObject({
        location: `Подъезд ${made}`,
        entrance: String(made),
        stopsCount: 9,
        capacity: 0,
      });
    }
  });
});
