import { describe, expect, it } from "vitest";
import { DEFAULT_FOLDERS, MAX_FOLDERS, readFolders, textSizePatch, textSizePx, textSizeStep } from "./readers";

describe("the chat text size", () => {
  it.each([
    { step: 0, px: 12 },
    { step: 1, px: 13 },
    { step: 3, px: 15 },
    { step: 5, px: 18 },
    { step: 6, px: 20 },
    { step: 7, px: 15 },
    { step: -1, px: 15 },
    { step: 2.5, px: 15 },
    { step: "4", px: 15 },
    { step: null, px: 15 },
    { step: undefined, px: 15 },
  ])("step $step gives $px px", ({ step, px }) => {
    expect(textSizePx({ chat: { textSizeStep: step } })).toBe(px);
  });

  it("counts a missing chat section as step 3", () => {
    expect(textSizeStep({})).toBe(3);
    expect(textSizeStep({ chat: "big" })).toBe(3);
  });

  it("choosing a step also stops following the system size", () => {
    expect(textSizePatch(5)).toEqual({ chat: { textSizeStep: 5, systemTextSize: false } });
  });
});

describe("the chat folders", () => {
  it("gives the defaults while none are saved", () => {
    expect(readFolders({}).map((f) => f.title)).toEqual(["Личные", "Группы"]);
    expect(readFolders({ chatFolders: { items: "x" } })).toEqual(DEFAULT_FOLDERS);
  });

  it("keeps an empty saved list empty", () => {
    expect(readFolders({ chatFolders: { items: [] } })).toEqual([]);
  });

  it("skips invalid entries and cuts titles", () => {
    const folders = readFolders({
      chatFolders: {
        items: [
          { id: "work", title: "  Работа и заявки  ", types: ["group"], include: ["c1", 7], excludeRead: true },
          { id: "all", title: "Все" },
          { id: "", title: "Пусто" },
          { id: "blank", title: "   " },
          { id: "types", title: "Типы", types: ["channel"] },
          { id: "ids", title: "Списки", include: [{}] },
          "text",
          null,
          { id: "work", title: "Повтор" },
          { id: "home", title: "Дом", exclude: ["c2"], pinned: ["c3", "c3"], excludeMuted: "yes" },
        ],
      },
    });
    expect(folders).toEqual([
      {
        id: "work",
        title: "Работа и зая",
        types: ["group"],
        include: ["c1", "7"],
        exclude: [],
        excludeMuted: false,
        excludeRead: true,
        pinned: [],
      },
      {
        id: "home",
        title: "Дом",
        include: [],
        exclude: ["c2"],
        excludeMuted: false,
        excludeRead: false,
        pinned: ["c3"],
      },
    ]);
  });

  it("keeps at most ten", () => {
    const items = Array.from({ length: 12 }, (_, i) => ({ id: `f${i}`, title: `Папка ${i}` }));
    expect(readFolders({ chatFolders: { items } })).toHaveLength(MAX_FOLDERS);
  });
});
