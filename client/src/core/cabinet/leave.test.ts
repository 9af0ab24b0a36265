import { afterEach, describe, expect, it } from "vitest";
import { mayLeaveTab, setLeaveGuard, tabHasLeaveGuard } from "./leave";

describe("leave guards", () => {
  afterEach(() => {
    setLeaveGuard("t1", null);
    setLeaveGuard("t2", null);
  });

  it("asks only the tab's own screen, with where the tab goes", async () => {
    const asked: Array<string | null> = [];
    setLeaveGuard("t1", ({ to }) => {
      asked.push(to);
      return to !== null;
    });
    expect(await mayLeaveTab("t2", { to: null })).toBe(true);
    expect(await mayLeaveTab("t1", { to: "/cabinet/tickets" })).toBe(true);
    expect(await mayLeaveTab("t1", { to: null })).toBe(false);
    expect(asked).toEqual(["/cabinet/tickets", null]);
    expect([tabHasLeaveGuard("t1"), tabHasLeaveGuard("t2")]).toEqual([true, false]);
  });

  it("a guard that fails keeps the tab", async () => {
    setLeaveGuard("t1", () => Promise.reject(new Error("x")));
    expect(await mayLeaveTab("t1", { to: null })).toBe(false);
  });
});
