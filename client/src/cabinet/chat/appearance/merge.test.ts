import { describe, expect, it } from "vitest";
import {
  MAX_DOCUMENT_BYTES,
  combinePatches,
  documentBytes,
  fitsDocument,
  mergeDocument,
  utf8Bytes,
  type AppearanceDocument,
  type AppearancePatch,
} from "./merge";

describe("the merge rule", () => {
  const cases: { name: string; doc: AppearanceDocument; patch: AppearancePatch; expected: AppearanceDocument }[] = [
    {
      name: "nested objects merge key by key",
      doc: { chat: { textSizeStep: 2, wallpaper: "sea" }, other: 1 },
      patch: { chat: { textSizeStep: 5 } },
      expected: { chat: { textSizeStep: 5, wallpaper: "sea" }, other: 1 },
    },
    {
      name: "null deletes, at the top and nested",
      doc: { night: { forced: true, auto: { mode: "scheduled", from: 1320 } }, x: 1 },
      patch: { x: null, night: { forced: null, auto: { from: null } } },
      expected: { night: { auto: { mode: "scheduled" } } },
    },
    {
      name: "arrays replace whole",
      doc: { chatFolders: { items: [{ id: "a" }, { id: "b" }] } },
      patch: { chatFolders: { items: [{ id: "c" }] } },
      expected: { chatFolders: { items: [{ id: "c" }] } },
    },
    {
      name: "an object over a plain value starts empty and stores no nulls",
      doc: { night: false },
      patch: { night: { forced: true, auto: null } },
      expected: { night: { forced: true } },
    },
    {
      name: "a plain value replaces an object",
      doc: { night: { forced: true } },
      patch: { night: "dark" },
      expected: { night: "dark" },
    },
  ];
  it.each(cases)("$name", ({ doc, patch, expected }) => {
    const before = JSON.stringify(doc);
    expect(mergeDocument(doc, patch)).toEqual(expected);
    expect(JSON.stringify(doc)).toBe(before);
  });

  const pairs: { name: string; first: AppearancePatch; second: AppearancePatch; doc: AppearanceDocument }[] = [
    {
      name: "two renames: the later title wins",
      first: { chatFolders: { items: [{ id: "a", title: "Работа" }] } },
      second: { chatFolders: { items: [{ id: "a", title: "Работа 2" }] } },
      doc: { chatFolders: { items: [] }, chat: { textSizeStep: 1 } },
    },
    {
      name: "different nested keys add up",
      first: { chat: { textSizeStep: 4, systemTextSize: false } },
      second: { night: { forced: true }, chat: { wallpaper: "sea" } },
      doc: { chat: { textSizeStep: 1, systemTextSize: true } },
    },
    {
      name: "a later null still deletes",
      first: { night: { forced: true } },
      second: { night: { forced: null } },
      doc: { night: { forced: true, auto: { mode: "disabled" } } },
    },
    {
      name: "a later value undoes an earlier null",
      first: { chat: null },
      second: { chat: 5 },
      doc: { chat: { textSizeStep: 2 } },
    },
  ];
  it.each(pairs)("two pending patches combine: $name", ({ first, second, doc }) => {
    const combined = combinePatches(first, second);
    expect(mergeDocument(doc, combined)).toEqual(mergeDocument(mergeDocument(doc, first), second));
  });
});

describe("the size limit", () => {
  // {"x":"<text>"} is 8 bytes around the text; every Cyrillic letter takes two.
  const titled = (letters: number, ascii = 0) => ({ x: "Ж".repeat(letters) + "a".repeat(ascii) });

  it("counts bytes of UTF-8, not UTF-16 code units", () => {
    expect(utf8Bytes("Папка")).toBe(10);
    expect(utf8Bytes("ab")).toBe(2);
    expect(utf8Bytes("€")).toBe(3);
    expect(utf8Bytes("😀")).toBe(4);
    expect(utf8Bytes("Папка😀x")).toBe(new TextEncoder().encode("Папка😀x").length);
  });

  it("holds a document of exactly 15 360 bytes and refuses 15 361", () => {
    const atLimit = titled((MAX_DOCUMENT_BYTES - 8) / 2);
    expect(documentBytes(atLimit)).toBe(15_360);
    // By string length the same document is only about half the limit.
    expect(JSON.stringify(atLimit).length).toBeLessThan(8_000);
    expect(fitsDocument({}, atLimit)).toBe(true);
    expect(fitsDocument({}, titled((MAX_DOCUMENT_BYTES - 8) / 2, 1))).toBe(false);
  });

  it("checks the document merged with the patch, not the patch alone", () => {
    const doc = { chatFolders: { items: [{ id: "a", title: "Ж".repeat(7_100) }] } };
    expect(fitsDocument(doc, { y: "Ж".repeat(600) })).toBe(false);
    expect(fitsDocument(doc, { chatFolders: null, y: "Ж".repeat(600) })).toBe(true);
  });
});
