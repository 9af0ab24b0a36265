import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { desktopServices, UPDATER_PROGRESS_EVENT } from "./bridge";
import { deferred, fakeShellBridge, type FakeShellBridge } from "./testing";
import {
  CHECK_INTERVAL_MS,
  RESTART_ERROR_TEXT,
  UPDATE_ERROR_TEXT,
  UpdateController,
  type UpdateDialogState,
} from "./update_controller";

const OFFER = { rid: 7, version: "1.0.7", notes: "", pubDate: "2026-12-01T00:00:00Z" };

function setup(opts: { offer?: unknown; preview?: boolean; noShell?: boolean } = {}) {
  let inCall = false;
  const bridge = fakeShellBridge({
    "updater:check": () => ("offer" in opts ? opts.offer : OFFER),
    "resources:close": () => null,
    "process:restart": () => null,
  });
  const controller = new UpdateController({
    updater: opts.noShell ? null : desktopServices(bridge),
    preview: opts.preview,
    callInProgress: () => inCall,
  });
  const state = () => controller.store.getState();
  const count = (command: string) => bridge.calls.filter((c) => c.command === command).length;
  return { bridge, controller, state, count, setCall: (v: boolean) => (inCall = v) };
}

/** Lets the download command run until the test settles it, sending progress events meanwhile. */
function scriptDownload(bridge: FakeShellBridge) {
  const answer = deferred();
  bridge.handle("updater:download_and_install", () => answer.promise);
  return {
    send: (payload: unknown) => bridge.emit(UPDATER_PROGRESS_EVENT, payload),
    finish: () => answer.resolve(null),
    fail: () => answer.reject("signature verification failed"),
  };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("update check", () => {
  it("offers at start, opens the dialog and keeps the version", async () => {
    const { controller, state, count } = setup();
    controller.start();
    await flush();
    expect(count("updater:check")).toBe(1);
    expect(state()).toMatchObject({ status: "available", open: true, version: "1.0.7", error: null });
  });

  it.each([
    ["nothing offered", null],
    ["an answer without a version", { rid: 3 }],
  ])("stays idle when %s", async (_name, offer) => {
    const { controller, state } = setup({ offer });
    controller.start();
    await flush();
    expect(state()).toMatchObject({ status: "idle", open: false });
  });

  it("a failed check is silent and the next periodic check still runs", async () => {
    const { bridge, controller, state, count } = setup();
    bridge.handle("updater:check", () => {
      throw "feed unreachable";
    });
    controller.start();
    await flush();
    expect(state()).toMatchObject({ status: "idle", open: false, error: null });
    bridge.handle("updater:check", () => OFFER);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(count("updater:check")).toBe(2);
    expect(state().status).toBe("available");
  });

  it("runs one check at a time", async () => {
    const { bridge, controller, count } = setup();
    const slow = deferred();
    bridge.handle("updater:check", () => slow.promise);
    controller.start();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2);
    expect(count("updater:check")).toBe(1);
  });

  it("releases an offer that arrives after the dialog component has gone", async () => {
    const { bridge, controller, state, count } = setup();
    const slow = deferred();
    bridge.handle("updater:check", () => slow.promise);
    controller.start();
    controller.stop();
    slow.resolve(OFFER);
    await flush();
    expect(bridge.calls.find((c) => c.command === "resources:close")?.args).toEqual({ rid: 7 });
    expect(state().status).toBe("idle");
    // and no further checks run once it has gone
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(count("updater:check")).toBe(1);
  });

  it("outside the shell never checks and never opens", async () => {
    const { controller, state } = setup({ noShell: true });
    controller.start();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2);
    expect(state().open).toBe(false);
  });
});

describe("Позже", () => {
  it("releases the offer, and the next six-hour check offers again", async () => {
    const { bridge, controller, state, count } = setup();
    controller.start();
    await flush();
    controller.later();
    expect(state()).toMatchObject({ status: "idle", open: false });
    expect(bridge.calls.filter((c) => c.command === "resources:close").map((c) => c.args)).toEqual([{ rid: 7 }]);

    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - 1);
    expect(state().open).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(count("updater:check")).toBe(2);
    expect(state()).toMatchObject({ status: "available", open: true });
  });

  it("is refused while downloading; after ready it only closes and keeps ready", async () => {
    const { bridge, controller, state, count } = setup();
    const download = scriptDownload(bridge);
    controller.start();
    await flush();
    void controller.update();
    controller.later();
    expect(state()).toMatchObject({ status: "downloading", open: true });

    download.finish();
    await flush();
    controller.later();
    expect(state()).toMatchObject({ status: "ready", open: false });
    expect(count("resources:close")).toBe(0);
    // ready stays until the restart: later checks do not ask again
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(count("updater:check")).toBe(1);
  });
});

describe("download and install", () => {
  type Step = [event: unknown, progress: number | null];
  it.each<[string, Step[]]>([
    [
      "with a total length",
      [
        [{ rid: 7, event: "Started", contentLength: 400 }, 0],
        [{ rid: 7, event: "Progress", chunkLength: 100 }, 25],
        // another offer's download is not this one's
        [{ rid: 8, event: "Progress", chunkLength: 100 }, 25],
        [{ rid: 7, event: "Progress", chunkLength: 199 }, 74],
        [{ rid: 7, event: "Progress", chunkLength: 101 }, 100],
        [{ rid: 7, event: "Finished" }, 100],
      ],
    ],
    [
      "with no total length",
      [
        [{ rid: 7, event: "Started", contentLength: null }, null],
        [{ rid: 7, event: "Progress", chunkLength: 5000 }, null],
      ],
    ],
    [
      "with more bytes than announced (held at 100)",
      [
        [{ rid: 7, event: "Started", contentLength: 10 }, 0],
        [{ rid: 7, event: "Progress", chunkLength: 25 }, 100],
      ],
    ],
  ])("%s tracks the progress and ends ready", async (_name, steps) => {
    const { bridge, controller, state } = setup();
    const download = scriptDownload(bridge);
    controller.start();
    await flush();
    void controller.update();
    await flush();
    expect(state()).toMatchObject({ status: "downloading", progress: null, error: null });
    expect(bridge.calls.find((c) => c.command === "updater:download_and_install")?.args).toEqual({ rid: 7 });
    for (const [event, progress] of steps) {
      download.send(event);
      expect(state().progress).toBe(progress);
    }
    download.finish();
    await flush();
    expect(state()).toMatchObject({ status: "ready", open: true, error: null });
    expect(bridge.listenerCount(UPDATER_PROGRESS_EVENT)).toBe(0);
  });

  it("a refused download goes back to available with the error and can be tried again", async () => {
    const { bridge, controller, state, count } = setup();
    let download = scriptDownload(bridge);
    controller.start();
    await flush();
    void controller.update();
    download.send({ rid: 7, event: "Started", contentLength: 10 });
    download.fail();
    await flush();
    expect(state()).toMatchObject({ status: "available", open: true, error: UPDATE_ERROR_TEXT, progress: null });
    expect(count("resources:close")).toBe(0);

    download = scriptDownload(bridge);
    void controller.update();
    expect(state()).toMatchObject({ status: "downloading", error: null });
    download.finish();
    await flush();
    expect(state().status).toBe("ready");
  });

  it("waits while a call is going on", async () => {
    const { bridge, controller, state, setCall, count } = setup();
    scriptDownload(bridge);
    controller.start();
    await flush();
    setCall(true);
    await controller.update();
    expect(state().status).toBe("available");
    expect(count("updater:download_and_install")).toBe(0);
  });

  it("a download that ends after the dialog component has gone changes nothing and releases the offer", async () => {
    const { bridge, controller, state, count } = setup();
    const download = scriptDownload(bridge);
    controller.start();
    await flush();
    void controller.update();
    controller.stop();
    expect(count("resources:close")).toBe(0);
    download.finish();
    await flush();
    expect(state().status).toBe("downloading");
    expect(count("resources:close")).toBe(1);
  });
});

describe("restart", () => {
  async function ready(s: ReturnType<typeof setup>) {
    const download = scriptDownload(s.bridge);
    s.controller.start();
    await flush();
    void s.controller.update();
    download.finish();
    await flush();
  }

  it("asks the shell to restart, and is busy meanwhile", async () => {
    const s = setup();
    await ready(s);
    const answer = deferred();
    s.bridge.handle("process:restart", () => answer.promise);
    void s.controller.restart();
    expect(s.state()).toMatchObject({ restarting: true });
    s.controller.later();
    expect(s.state().open).toBe(true);
    expect(s.count("process:restart")).toBe(1);
  });

  it("a failed restart leaves the dialog open with its error", async () => {
    const s = setup();
    await ready(s);
    s.bridge.handle("process:restart", () => {
      throw "restart not allowed";
    });
    await s.controller.restart();
    expect(s.state()).toMatchObject<Partial<UpdateDialogState>>({
      status: "ready",
      open: true,
      restarting: false,
      error: RESTART_ERROR_TEXT,
    });
  });

  it("waits while a call is going on", async () => {
    const s = setup();
    await ready(s);
    s.setCall(true);
    await s.controller.restart();
    expect(s.count("process:restart")).toBe(0);
  });
});

describe("preview", () => {
  it("simulates the download in steps of 20 every 300 ms, then restart only closes", async () => {
    const { controller, state, count } = setup({ preview: true, noShell: true });
    controller.start();
    expect(state()).toMatchObject({ status: "available", open: true, preview: true });
    void controller.update();
    const seen: Array<number | null> = [];
    for (let i = 0; i < 5; i++) {
      await vi.advanceTimersByTimeAsync(300);
      seen.push(state().progress);
    }
    expect(seen).toEqual([20, 40, 60, 80, 100]);
    expect(state().status).toBe("ready");
    await controller.restart();
    expect(state()).toMatchObject({ status: "ready", open: false });
    expect(count("process:restart")).toBe(0);
  });
});
