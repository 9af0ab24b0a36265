import { describe, expect, it, vi } from "vitest";
import type { MediaLoader } from "./loader";
import { wireRetries, type RetrySources } from "./platform";

function sources() {
  const connection = new Set<(connected: boolean) => void>();
  const wake = new Set<() => void>();
  const target = new EventTarget();
  const src: RetrySources = {
    connected: false,
    onConnection: (l) => {
      connection.add(l);
      return () => connection.delete(l);
    },
    onWake: (l) => {
      wake.add(l);
      return () => wake.delete(l);
    },
    events: target,
  };
  return {
    src,
    connect: (up: boolean) => connection.forEach((l) => l(up)),
    wake: () => wake.forEach((l) => l()),
    online: () => target.dispatchEvent(new Event("online")),
  };
}

describe("retries of waiting files", () => {
  it("the browser coming online, a reconnect (not the first connect) and a wake queue them again", () => {
    const s = sources();
    const retryWaiting = vi.fn();
    const stop = wireRetries({ retryWaiting } as unknown as MediaLoader, s.src);
    s.connect(true);
    expect(retryWaiting).not.toHaveBeenCalled();
    s.connect(false);
    s.connect(true);
    expect(retryWaiting).toHaveBeenCalledTimes(1);
    s.wake();
    s.online();
    expect(retryWaiting).toHaveBeenCalledTimes(3);
    stop();
    s.online();
    s.wake();
    expect(retryWaiting).toHaveBeenCalledTimes(3);
  });
});
