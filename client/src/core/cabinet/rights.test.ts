import { describe, expect, it } from "vitest";
import { drawingModules, drawingPerms, type RightsState } from "./rights";

const hint = { perms: ["tickets.list"], modules: ["maintenance"] };

describe("rights a screen draws under", () => {
  it.each<[string, RightsState, string[], string[]]>([
    ["the answer, once it is in", { ready: true, perms: ["objects.list"], modules: [], hint }, ["objects.list"], []],
    ["the remembered hint before it", { ready: false, perms: [], hint }, ["tickets.list"], ["maintenance"]],
    ["nothing without a hint", { ready: false, perms: ["x"], hint: null }, [], []],
    [
      "nothing for a damaged hint",
      { ready: false, perms: [], hint: { perms: "tickets.list", modules: null } as unknown as RightsState["hint"] },
      [],
      [],
    ],
  ])("%s", (_name, state, perms, modules) => {
    expect(drawingPerms(state)).toEqual(perms);
    expect(drawingModules(state)).toEqual(modules);
  });
});
