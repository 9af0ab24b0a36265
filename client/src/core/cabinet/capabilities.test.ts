import { beforeEach, describe, expect, it } from "vitest";
import { deferred } from "../testing/deferred";
import { CapabilitySnapshot, HINT_KEY, type CapabilityDeps } from "./capabilities";

function setup(activeId: string | null = "u1:c1") {
  const answers: Array<ReturnType<typeof deferred<unknown>>> = [];
  const account = { id: activeId };
  const deps: CapabilityDeps = {
    fetchCapabilities: () => {
      const d = deferred<unknown>();
      answers.push(d);
      return d.promise;
    },
    activeId: () => account.id,
    signedIn: () => account.id !== null,
  };
  return { snap: new CapabilitySnapshot(deps), answers, account };
}

const answer = (version: number, perms: string[], modules: string[] = []) => ({ version, perms, modules });

beforeEach(() => localStorage.clear());

describe("CapabilitySnapshot.load", () => {
  it("ignores a version 3 answer that comes after version 5", async () => {
    const { snap, answers } = setup();
    const first = snap.load();
    answers[0].resolve(answer(5, ["tickets.list"]));
    await first;
    const second = snap.load();
    answers[1].resolve(answer(3, ["objects.list"]));
    await second;
    expect(snap.getState().perms).toEqual(["tickets.list"]);
    // A newer version still applies.
    const third = snap.load();
    answers[2].resolve(answer(6, ["keys.view"]));
    await third;
    expect(snap.getState().perms).toEqual(["keys.view"]);
  });

  it("drops an answer of a load that another load overtook", async () => {
    const { snap, answers } = setup();
    const older = snap.load();
    const newer = snap.load();
    answers[1].resolve(answer(1, ["new"]));
    await newer;
    answers[0].resolve(answer(2, ["old"]));
    await older;
    expect(snap.getState().perms).toEqual(["new"]);
  });

  it("drops an answer that arrives after the active account changed", async () => {
    const { snap, answers, account } = setup();
    const pending = snap.load();
    account.id = "u2:c1";
    answers[0].resolve(answer(1, ["tickets.list"]));
    await pending;
    expect(snap.getState().ready).toBe(false);
  });

  it("keeps the snapshot as it was when the request fails", async () => {
    const { snap, answers } = setup();
    const ok = snap.load();
    answers[0].resolve(answer(1, ["tickets.list"], ["maintenance"]));
    await ok;
    const failed = snap.load();
    answers[1].reject(new Error("offline"));
    await failed;
    expect(snap.getState()).toMatchObject({ ready: true, perms: ["tickets.list"], modules: ["maintenance"] });
  });

  it.each([
    [{ object_scope: { restricted: true, object_ids: [3, "7"] } }, [3, "7"]],
    [{ object_scope: { restricted: false, object_ids: [3] } }, null],
    [{}, null],
  ])("reads the object scope %j", async (body, expected) => {
    const { snap, answers } = setup();
    const p = snap.load();
    answers[0].resolve({ version: 1, ...body });
    await p;
    expect(snap.getState()).toMatchObject({ objectIds: expected, perms: [], modules: [], performerRoleSlugs: null });
  });

  it("reset forgets the version, so a lower one applies again", async () => {
    const { snap, answers } = setup();
    const a = snap.load();
    answers[0].resolve(answer(5, ["a"]));
    await a;
    snap.reset();
    expect(snap.getState().ready).toBe(false);
    const b = snap.load();
    answers[1].resolve(answer(2, ["b"]));
    await b;
    expect(snap.getState().perms).toEqual(["b"]);
  });
});

describe("capability hint", () => {
  it("keeps the 8 most recently written accounts; a 9th evicts the oldest", async () => {
    const { snap, answers, account } = setup();
    for (let i = 1; i <= 9; i++) {
      account.id = `u${i}:c`;
      const p = snap.load();
      answers[answers.length - 1].resolve(answer(i, [`p${i}`]));
      await p;
    }
    const hints = JSON.parse(localStorage.getItem(HINT_KEY)!);
    expect(Object.keys(hints)).toEqual(["u2:c", "u3:c", "u4:c", "u5:c", "u6:c", "u7:c", "u8:c", "u9:c"]);
    expect(hints["u9:c"]).toEqual({ modules: [], perms: ["p9"] });
  });

  it("moves an account written again to the end, so it outlives older ones", async () => {
    const ids = ["a", "b", "c", "d", "e", "f", "g", "h"];
    localStorage.setItem(
      HINT_KEY,
      JSON.stringify(Object.fromEntries(ids.map((id) => [id, { modules: [], perms: [] }]))),
    );
    const { snap, answers, account } = setup("a");
    const p = snap.load();
    answers[0].resolve(answer(1, []));
    await p;
    account.id = "i";
    const q = snap.load();
    answers[1].resolve(answer(1, []));
    await q;
    expect(Object.keys(JSON.parse(localStorage.getItem(HINT_KEY)!))).toEqual(["c", "d", "e", "f", "g", "h", "a", "i"]);
  });

  it("decides has and canNav before the first answer; can stays strict", () => {
    localStorage.setItem(
      HINT_KEY,
      JSON.stringify({ "u1:c1": { modules: ["maintenance"], perms: ["tickets.create"] }, "u2:c1": { perms: ["x"] } }),
    );
    const hinted = setup("u1:c1").snap;
    expect(hinted.getState().hint).toEqual({ modules: ["maintenance"], perms: ["tickets.create"] });
    expect([hinted.has("maintenance"), hinted.has("shifts")]).toEqual([true, false]);
    expect([hinted.canNav("tickets.create"), hinted.canNav("objects.list")]).toEqual([true, false]);
    expect(hinted.can("tickets.create")).toBe(false);

    // A hint without both lists is not used: everything counts as allowed for navigation.
    const partial = setup("u2:c1").snap;
    expect(partial.getState().hint).toBeNull();
    expect([partial.has("shifts"), partial.canNav("anything"), partial.can("anything")]).toEqual([true, true, false]);
  });
});

describe("isPerformer", () => {
  it.each([
    [null, ["mechanic"], true],
    [null, ["dispatcher"], false],
    [["engineer"], ["mechanic"], false],
    [["engineer", "senior"], ["admin", "senior"], true],
  ])("performers %j, role slugs %j → %s", async (performers, slugs, expected) => {
    const { snap, answers } = setup();
    const p = snap.load();
    answers[0].resolve({ version: 1, performer_role_slugs: performers ?? undefined });
    await p;
    expect(snap.isPerformer(slugs)).toBe(expected);
  });
});
