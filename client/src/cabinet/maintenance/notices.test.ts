import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const listeners = new Set<(frame: unknown) => void>();
vi.mock("../../core/realtime", () => ({
  getRealtimeConnection: () => ({
    on(listener: (frame: unknown) => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  }),
}));

const { NOTICE_DEBOUNCE_MS, useChangeNotices } = await import("./notices");

const changed = (resource: unknown) => ({ event: "resource_changed", payload: { resource } });
const send = (frame: unknown) => act(() => listeners.forEach((l) => l(frame)));

describe("following change notices", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    listeners.clear();
  });

  it("a burst of notices about the screen's resources reloads once, after the last one", () => {
    const reload = vi.fn();
    renderHook(() => useChangeNotices(["maintenance", "inspections"], reload));
    send(changed("maintenance"));
    act(() => vi.advanceTimersByTime(NOTICE_DEBOUNCE_MS - 50));
    send(changed("inspections"));
    act(() => vi.advanceTimersByTime(NOTICE_DEBOUNCE_MS - 50));
    expect(reload).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(50));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["another resource", changed("tickets")],
    ["another event", { event: "appearance_updated", payload: { resource: "keys" } }],
    ["no payload", { event: "resource_changed" }],
    ["not a frame", null],
  ])("ignores %s", (_name, frame) => {
    const reload = vi.fn();
    renderHook(() => useChangeNotices(["keys"], reload));
    send(frame);
    act(() => vi.advanceTimersByTime(NOTICE_DEBOUNCE_MS * 2));
    expect(reload).not.toHaveBeenCalled();
  });

  it("calls the latest callback and stops with the screen", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender, unmount } = renderHook(({ cb }) => useChangeNotices(["keys"], cb), {
      initialProps: { cb: first },
    });
    rerender({ cb: second });
    send(changed("keys"));
    act(() => vi.advanceTimersByTime(NOTICE_DEBOUNCE_MS));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);

    send(changed("keys"));
    unmount();
    act(() => vi.advanceTimersByTime(NOTICE_DEBOUNCE_MS));
    expect(second).toHaveBeenCalledTimes(1);
    expect(listeners.size).toBe(0);
  });
});
