import { describe, expect, it } from "vitest";
import type { KeySet } from "../../objects";
import { checkDraft, freeSets, initialDraft, issueBody, type CheckContext, type IssueDraft } from "./dialogModel";
import type { KeyIssue } from "./model";

const set = (id: string, over: Partial<KeySet> = {}): KeySet => ({
  id,
  label: `Комплект ${id}`,
  keysCount: 1,
  opens: [],
  storage: "",
  state: "active",
  issue: null,
  ...over,
});

const record: KeyIssue = {
  id: "k1",
  objectId: "o1",
  machineRoomId: "r1",
  keySetId: "s1",
  keySetLabel: "Комплект s1",
  holderName: "Иванов",
  issuedAt: "2025-03-09T07:00:00Z",
  outstanding: true,
  voided: false,
};

describe("the issue dialog's checks, in order", () => {
  const draft = (over: Partial<IssueDraft>): IssueDraft => ({ ...initialDraft(null, "o1"), ...over });
  const ctx = (over: Partial<CheckContext> = {}): CheckContext => ({
    editing: false,
    rooms: [{}],
    sets: [{ value: "s1", label: "Комплект 1" }],
    employeeName: null,
    ...over,
  });

  it.each([
    ["no object, no holder", draft({ objectId: null }), ctx(), "Выберите объект."],
    ["employee mode without an employee", draft({ machineRoomId: "r1" }), ctx(), "Выберите сотрудника."],
    [
      "another holder with a blank name, no room",
      draft({ holderMode: "other", holderName: "   " }),
      ctx(),
      "Укажите Ф.И.О. получателя.",
    ],
    [
      "a holder but no room",
      draft({ holderMode: "other", holderName: "Петров" }),
      ctx(),
      "Выберите машинное помещение.",
    ],
    [
      "a room without a set",
      draft({ holderMode: "other", holderName: "Петров", machineRoomId: "r1" }),
      ctx(),
      "Выберите свободный комплект в обороте.",
    ],
    [
      "a set no longer free",
      draft({ holderMode: "other", holderName: "Петров", machineRoomId: "r1", keySetId: "s9" }),
      ctx(),
      "Выберите свободный комплект в обороте.",
    ],
    [
      "a chosen employee and a free set",
      draft({ holderUserId: "7", machineRoomId: "r1", keySetId: "s1" }),
      ctx({ employeeName: "Максим" }),
      null,
    ],
    [
      "a house without rooms and a free-text room",
      draft({ holderMode: "other", holderName: "Петров", room: "Чердак" }),
      ctx({ rooms: [] }),
      null,
    ],
    [
      "an edit with the name cleared",
      { ...initialDraft(record, null), holderName: "" },
      ctx({ editing: true }),
      "Укажите Ф.И.О. получателя.",
    ],
  ])("%s", (_what, d, c, expected) => {
    expect(checkDraft(d, c)).toBe(expected);
  });
});

describe("the set choice", () => {
  it("offers active free sets and, when editing, the record's own set", () => {
    const sets = [
      set("s1", { issue: { id: "k1", overdue: false } }),
      set("s2", { state: "lost" }),
      set("s3", { issue: { id: "k2", overdue: true } }),
      set("s4", { state: undefined }),
      set("s5", { state: "retired" }),
    ];
    expect(freeSets(sets, null).map((c) => c.value)).toEqual(["s4"]);
    expect(freeSets(sets, record).map((c) => c.value)).toEqual(["s1", "s4"]);
    expect(freeSets([], record)).toEqual([{ value: "s1", label: "Комплект s1" }]);
  });
});

describe("the issue body", () => {
  it("names the employee for a new issue and keeps the record's holder when editing", () => {
    const fresh = { ...initialDraft(null, "o1"), holderUserId: "7", machineRoomId: "r1", keySetId: "s1" };
    expect(issueBody(fresh, { editing: false, employeeName: "Максим Механик" }, null)).toEqual({
      objectId: "o1",
      machineRoomId: "r1",
      keySetId: "s1",
      holderUserId: "7",
      holderName: "Максим Механик",
      holderOrg: "",
      holderPosition: "",
      note: "",
    });
    const edited = { ...initialDraft({ ...record, holderUserId: "7" }, null), holderName: "  Иванов И. ", note: "x" };
    const body = issueBody(edited, { editing: true, employeeName: null }, { ...record, holderUserId: "7" });
    expect(body.holderUserId).toBe("7");
    expect(body.holderName).toBe("Иванов И.");
    const other = {
      ...initialDraft(null, "o1"),
      holderMode: "other" as const,
      holderUserId: "7",
      holderName: "Петров",
    };
    expect(issueBody(other, { editing: false, employeeName: null }, null)).not.toHaveProperty("holderUserId");
  });
});
