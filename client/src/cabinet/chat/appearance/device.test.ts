import { describe, expect, it } from "vitest";
import { DEVICE_KEYS } from "../../../core/cache";
import { DevicePrefsStore, pressSends } from "./device";
import { MemoryStorage } from "./testing";

describe("the send key", () => {
  it("reads mod-enter or enter; choosing enter removes the key", () => {
    const storage = new MemoryStorage();
    const prefs = new DevicePrefsStore(() => storage);
    expect(prefs.sendKey()).toBe("enter");
    prefs.setSendKey("mod-enter");
    expect(storage.getItem(DEVICE_KEYS.chat.sendKey)).toBe("mod-enter");
    expect(prefs.sendKey()).toBe("mod-enter");
    prefs.setSendKey("enter");
    expect(storage.values.has(DEVICE_KEYS.chat.sendKey)).toBe(false);
    storage.setItem(DEVICE_KEYS.chat.sendKey, "something");
    prefs.refresh();
    expect(prefs.sendKey()).toBe("enter");
  });

  it("follows another tab through the storage event", () => {
    const storage = new MemoryStorage();
    const prefs = new DevicePrefsStore(() => storage);
    const target = new EventTarget();
    const stop = prefs.listen(target as unknown as Window);
    storage.setItem(DEVICE_KEYS.chat.sendKey, "mod-enter");
    storage.setItem(DEVICE_KEYS.chat.wallpaperBlur, "1");
    target.dispatchEvent(Object.assign(new Event("storage"), { key: DEVICE_KEYS.chat.sendKey }));
    expect(prefs.state.getState()).toEqual({ sendKey: "mod-enter", wallpaperBlur: true });
    stop();
    storage.removeItem(DEVICE_KEYS.chat.sendKey);
    target.dispatchEvent(Object.assign(new Event("storage"), { key: DEVICE_KEYS.chat.sendKey }));
    expect(prefs.sendKey()).toBe("mod-enter");
  });

  it.each([
    { key: "enter", press: { key: "Enter" }, sends: true },
    { key: "enter", press: { key: "Enter", shiftKey: true }, sends: false },
    { key: "enter", press: { key: "Enter", ctrlKey: true }, sends: true },
    { key: "mod-enter", press: { key: "Enter" }, sends: false },
    { key: "mod-enter", press: { key: "Enter", metaKey: true }, sends: true },
    { key: "mod-enter", press: { key: "a", ctrlKey: true }, sends: false },
  ] as const)("$key: $press sends $sends", ({ key, press, sends }) => {
    expect(pressSends(key, { shiftKey: false, ctrlKey: false, metaKey: false, ...press })).toBe(sends);
  });
});
