import { describe, expect, it } from "vitest";
import { ChatStorage, type LockState } from "./storage";

function backing() {
  const data = new Map<string, string>();
  return {
    data,
    storage: {
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => void data.set(k, v),
      removeItem: (k: string) => void data.delete(k),
    } as unknown as Storage,
  };
}

describe("ChatStorage", () => {
  const states: Array<[LockState, boolean, boolean]> = [
    // state, reads the device value, writes reach the device
    ["off", true, true],
    ["checking", false, false],
    ["locked", false, false],
    ["unlocked", false, false],
  ];
  for (const [state, reads, writes] of states)
    it(`while the lock is ${state}`, () => {
      const { data, storage } = backing();
      data.set("orvex-chat-draft:1", "черновик");
      const s = new ChatStorage(() => storage);
      s.setLockState(state);
      expect(s.getItem("orvex-chat-draft:1")).toBe(reads ? "черновик" : null);
      s.setItem("orvex-chat-draft:2", "новый");
      expect(data.has("orvex-chat-draft:2")).toBe(writes);
      // Unlocked values live in memory for the lock to seal.
      expect(s.getItem("orvex-chat-draft:2")).toBe(state === "off" || state === "unlocked" ? "новый" : null);
    });

  it("drops the memory copy on locking and takes the opened entries on unlock", () => {
    const s = new ChatStorage(() => null);
    s.setLockState("unlocked", [["orvex.chat.pts.1:demo", "42"]]);
    expect(s.getItem("orvex.chat.pts.1:demo")).toBe("42");
    s.setLockState("locked");
    s.setLockState("unlocked");
    expect(s.getItem("orvex.chat.pts.1:demo")).toBeNull();
  });
});
