import { describe, expect, it } from "vitest";
import { anObject } from "../testing/records";
import {
  catalogAddress,
  catalogCounts,
  catalogRows,
  filterRows,
  parseCatalogQuery,
  stoppedLiftsByObject,
  type CatalogView,
  type TicketWithObject,
} from "./model";

const A = anObject({ id: "a", title: "Ленина, 42", address: "г. Томск", liftsCount: 3, workingLiftsCount: 3 });
const B = anObject({ id: "b", title: "Склад", address: "ул. Мира, 1", liftsCount: 0, workingLiftsCount: 0 });
const C = anObject({ id: "c", title: "Фрунзе, 15", address: "пр-кт Фрунзе", liftsCount: 2, workingLiftsCount: 1 });

describe("catalog counts, filters and search", () => {
  const rows = catalogRows([A, B, C], null);

  it("counts each tab; objects without lifts are not 'В работе'", () => {
    expect(catalogCounts(rows)).toEqual({ all: 3, working: 1, stopped: 1 });
  });

  it.each<[string, CatalogView, string, string[]]>([
    ["all", "all", "", ["a", "b", "c"]],
    ["working leaves out the house without lifts", "working", "", ["a"]],
    ["stopped", "stopped", "", ["c"]],
    ["upper-case search finds the title", "all", "ЛЕН", ["a"]],
    ["search reads the address", "all", "мира", ["b"]],
    ["search within a tab", "stopped", "ЛЕН", []],
    ["spaces around the text", "all", "  фрунзе ", ["c"]],
  ])("%s", (_name, view, query, expected) => {
    expect(filterRows(rows, view, query).map((row) => row.object.id)).toEqual(expected);
  });

  it("'ё' and 'е' find each other", () => {
    const row = catalogRows([anObject({ id: "e", title: "Ёлочная, 3" })], null);
    expect(filterRows(row, "all", "елоч")).toHaveLength(1);
  });
});

describe("stopped lifts from the tickets", () => {
  const base: TicketWithObject = { id: "t", objectId: "a", liftId: "l1", status: "new", ticketType: "stuck" };

  it.each<[string, Partial<TicketWithObject>, boolean]>([
    ["' Stuck ' new", { ticketType: " Stuck " }, true],
    [
      "'stopped' without event time",
      { ticketType: "stopped", eventTime: null, createdAt: "2026-03-01T09:00:00Z" },
      true,
    ],
    ["in progress", { status: "in_progress" }, true],
    ["proposed", { status: "proposed" }, false],
    ["completed", { status: "completed" }, false],
    ["archived", { status: "archived" }, false],
    ["another type", { ticketType: "emergency" }, false],
    ["without a lift", { liftId: null }, false],
  ])("%s", (_name, extra, counts) => {
    expect(stoppedLiftsByObject([{ ...base, ...extra }]).get("a")?.size ?? 0).toBe(counts ? 1 : 0);
  });

  it("the tickets decide the count once known, capped by the lift total", () => {
    const live = stoppedLiftsByObject([
      { ...base, liftId: "l1" },
      { ...base, id: "t2", liftId: "l1" },
      { ...base, id: "t3", liftId: "l2" },
      { ...base, id: "t4", liftId: "l3" },
      { ...base, id: "t5", objectId: "c", liftId: "x" },
    ]);
    const rows = catalogRows([A, B, anObject({ id: "c", liftsCount: 2, workingLiftsCount: 1 })], live);
    expect(rows.map((row) => row.stopped)).toEqual([3, 0, 1]);
    // With no stopping ticket for it, C works again although the server's figure said otherwise.
    expect(catalogRows([C], new Map())[0].stopped).toBe(0);
  });
});

describe("the catalog address", () => {
  it.each([
    ["/cabinet/objects/", { q: "", view: "all", object: null, lift: null }],
    [
      "/cabinet/objects/?q=%D0%BB%D0%B5%D0%BD&view=stopped&object=o1&lift=l2",
      { q: "лен", view: "stopped", object: "o1", lift: "l2" },
    ],
    ["/cabinet/objects/?view=working&object=o1", { q: "", view: "working", object: "o1", lift: null }],
  ] as const)("%s", (address, query) => {
    expect(parseCatalogQuery(address)).toEqual(query);
    expect(catalogAddress(parseCatalogQuery(address))).toBe(address);
  });

  it("an unknown view is 'all'; a lift without an object is dropped", () => {
    expect(parseCatalogQuery("/cabinet/objects/?view=odd").view).toBe("all");
    expect(catalogAddress({ q: "", view: "all", object: null, lift: "l1" })).toBe("/cabinet/objects/");
  });
});
