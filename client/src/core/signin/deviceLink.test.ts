import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DeviceLinkPanel, deviceLinkUrl, pollDelay, type PanelConditions } from "./deviceLink";
import { AuthError, NETWORK_CODE, NETWORK_MESSAGE } from "./errors";
import type { AuthBody } from "./authRequest";

const on: PanelConditions = { wide: true, visible: true, online: true, emailStep: true, idle: true };
const START = { token: "t/1 2", pollKey: "k", expiresAt: new Date(60_000).toISOString(), pollIntervalMs: 2000 };

function panelWith(polls: (AuthBody | Error)[], start: AuthBody | Error = START) {
  const calls: string[] = [];
  let now = 0;
  const onApproved = vi.fn();
  const drawQr = vi.fn(async (text: string) => `data:image/png;qr=${text}`);
  const request = vi.fn(async (path: string) => {
    calls.push(path);
    const reply = path.startsWith("/auth/device-link/start") ? start : polls.shift();
    if (!reply) throw new Error("no more answers");
    if (reply instanceof Error) throw reply;
    return reply;
  });
  const panel = new DeviceLinkPanel({ request: request as never, now: () => now, drawQr, onApproved });
  return { panel, calls, onApproved, drawQr, setNow: (t: number) => (now = t), state: () => panel.store.getState() };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the QR panel", () => {
  it.each([
    [undefined, 2500],
    [0, 2500],
    [500, 1500],
    [4000, 4000],
  ])("polls every %s ms as %i ms", (given, expected) => {
    expect(pollDelay(given)).toBe(expected);
  });

  it("shows the link page with the token in the code and hands an approval over once", async () => {
    const t = panelWith([{ status: "pending" }, { status: "approved", access_token: "a" }]);
    t.panel.update(on);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.state().phase).toBe("ready");
    expect(t.state().link).toBe(deviceLinkUrl("t/1 2"));
    expect(t.state().link).toMatch(/\/link\?dl=t%2F1%202$/);
    expect(t.drawQr).toHaveBeenCalledWith(t.state().link);
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.calls[1]).toBe("/auth/device-link/poll?token=t%2F1+2&key=k");
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.onApproved).toHaveBeenCalledWith({ status: "approved", access_token: "a" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.calls).toHaveLength(3);
  });

  it("does not poll a code whose expiry has passed, and a new one starts on the button", async () => {
    const t = panelWith([{ status: "pending" }]);
    t.panel.update(on);
    await vi.advanceTimersByTimeAsync(2000);
    t.setNow(60_000);
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.state().phase).toBe("expired");
    expect(t.calls).toHaveLength(2);
    t.panel.retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.calls[2]).toBe("/auth/device-link/start");
  });

  it.each([
    [{ status: "rejected" }, "rejected"],
    [{ status: "gone" }, "expired"],
    [new AuthError(NETWORK_MESSAGE, NETWORK_CODE), "offline"],
    [new AuthError("Не удалось выполнить запрос. Повторите позже.", "x", 500), "error"],
  ])("a poll answer %j puts the panel in %s", async (reply, phase) => {
    const t = panelWith([reply as AuthBody | Error]);
    t.panel.update(on);
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.state().phase).toBe(phase);
  });

  it("stops when the conditions go and shows no connection at once when offline", async () => {
    const t = panelWith([{ status: "pending" }]);
    t.panel.update({ ...on, online: false });
    expect(t.state().phase).toBe("offline");
    expect(t.calls).toHaveLength(0);
    t.panel.update(on);
    await vi.advanceTimersByTimeAsync(0);
    t.panel.update({ ...on, emailStep: false });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.state().phase).toBe("off");
    expect(t.calls).toEqual(["/auth/device-link/start"]);
  });

  it("a start without a token is an error", async () => {
    const t = panelWith([], { expiresAt: START.expiresAt });
    t.panel.update(on);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.state()).toMatchObject({ phase: "error", message: "Не удалось создать QR-код. Повторите позже." });
  });
});
