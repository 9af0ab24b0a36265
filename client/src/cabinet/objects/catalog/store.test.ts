import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../../core/api";
import { deferred } from "../../../core/testing/deferred";
import { anObject } from "../testing/records";
import { CatalogStore, engineerText, type CatalogDeps, type Engineer } from "./store";

function deps(overrides: Partial<CatalogDeps> = {}): CatalogDeps {
  return {
    list: vi.fn(async () => [anObject({ id: "a" })]),
    engineers: vi.fn(
      async (ids: readonly string[]) => new Map<string, Engineer>(ids.map((id) => [id, { state: "none" }])),
    ),
    ...overrides,
  };
}

describe("the catalog store", () => {
  it("a late answer of an older load is ignored", async () => {
    const first = deferred<ReturnType<typeof anObject>[]>();
    const second = deferred<ReturnType<typeof anObject>[]>();
    const list = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const store = new CatalogStore(deps({ list }));
    const older = store.load();
    const newer = store.load();
    second.resolve([anObject({ id: "new" })]);
    await newer;
    first.resolve([anObject({ id: "old" })]);
    await older;
    expect(store.getState().objects.map((o) => o.id)).toEqual(["new"]);
  });

  it("a failed reload keeps the rows and says why", async () => {
    const list = vi
      .fn()
      .mockResolvedValueOnce([anObject({ id: "a" }), anObject({ id: "b" })])
      .mockRejectedValueOnce(new ApiError(500, "Ошибка запроса (500)", undefined, undefined, { fromAnswer: false }));
    const store = new CatalogStore(deps({ list }));
    await store.load();
    await store.load();
    const state = store.getState();
    expect(state.objects.map((o) => o.id)).toEqual(["a", "b"]);
    expect(state.loaded).toBe(true);
    expect(state.error).toBe("Не удалось загрузить объекты.");
  });

  it("engineers: placeholder, then the pinned names; a failure marks every row", async () => {
    const answer = deferred<Map<string, Engineer>>();
    const store = new CatalogStore(
      deps({ list: async () => [anObject({ id: "a" }), anObject({ id: "b" })], engineers: () => answer.promise }),
    );
    const loading = store.load();
    await vi.waitFor(() => expect(store.getState().loaded).toBe(true));
    expect(engineerText(store.getState().engineers.a)).toBe("Загрузка механика…");
    answer.resolve(new Map([["a", { state: "pinned", names: ["Сидоров"] }]]));
    await loading;
    expect([engineerText(store.getState().engineers.a), engineerText(store.getState().engineers.b)]).toEqual([
      "Сидоров",
      "Не закреплен",
    ]);

    const failing = new CatalogStore(deps({ engineers: async () => Promise.reject(new Error("x")) }));
    await failing.load();
    expect(engineerText(failing.getState().engineers.a)).toBe("Не удалось загрузить");
  });
});
