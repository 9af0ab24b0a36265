// The client's adapter against the shell's own bridge script (shell/app/scripts), run over a
// stand-in for the web channel: command names, arguments and event names must agree.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { desktopServices, type ShellBridge, type UpdaterEvent } from "./bridge";

const here = dirname(fileURLToPath(import.meta.url));
const BOOTSTRAP = readFileSync(resolve(here, "../../../../shell/app/scripts/bridge_bootstrap.js"), "utf8");

type Answer = (args: unknown) => { ok: boolean; value: unknown };

/** Runs the shell's bootstrap in a page of the local origin whose channel answers from `table`. */
function shellPage(table: Record<string, Answer>) {
  const settled: Array<(id: number, ok: boolean, value: unknown) => void> = [];
  const emitted: Array<(name: string, payload: unknown) => void> = [];
  const invoked: Array<{ command: string; args: unknown }> = [];
  const shellObject = {
    settled: { connect: (f: (typeof settled)[number]) => settled.push(f) },
    emitted: { connect: (f: (typeof emitted)[number]) => emitted.push(f) },
    invoke(id: number, command: string, args: unknown) {
      invoked.push({ command, args });
      const answer = table[command]?.(args) ?? { ok: false, value: `unknown command ${command}` };
      queueMicrotask(() => settled.forEach((f) => f(id, answer.ok, answer.value)));
    },
  };
  function QWebChannel(_transport: unknown, ready: (channel: unknown) => void) {
    ready({ objects: { shell: shellObject } });
  }
  const page: Record<string, unknown> = { qt: { webChannelTransport: {} } };
  page.top = page;
  const self = { origin: "orvex://app" };
  new Function("window", "self", "QWebChannel", BOOTSTRAP)(page, self, QWebChannel);
  return {
    bridge: page.orvexShell as ShellBridge,
    invoked,
    emit: (name: string, payload: unknown) => emitted.forEach((f) => f(name, payload)),
  };
}

const ok =
  (value: unknown): Answer =>
  () => ({ ok: true, value });

describe("the adapter over the shell's bridge script", () => {
  it("checks, downloads with progress of its own offer only, releases, restarts and reads the version", async () => {
    const page: ReturnType<typeof shellPage> = shellPage({
      "updater:check": ok({ rid: 3, version: "1.0.7", notes: "", pubDate: "2026-12-01T00:00:00Z" }),
      "updater:download_and_install": (args) => {
        page.emit("updater:event", { rid: 3, event: "Started", contentLength: 100 });
        page.emit("updater:event", { rid: 4, event: "Progress", chunkLength: 50 });
        page.emit("updater:event", { rid: 3, event: "Progress", chunkLength: 60 });
        page.emit("updater:event", { rid: 3, event: "Finished" });
        return { ok: true, value: args };
      },
      "resources:close": ok(null),
      "process:restart": ok(null),
      "app:version": ok("1.0.6"),
    });
    expect(page.bridge).toBeTruthy();
    const shell = desktopServices(page.bridge);

    const offer = await shell.checkForUpdate();
    expect(offer).toEqual({ version: "1.0.7", handle: 3 });
    const events: UpdaterEvent[] = [];
    await shell.downloadAndInstall(offer!, (e) => events.push(e));
    expect(events).toEqual([{ kind: "started", total: 100 }, { kind: "progress", chunk: 60 }, { kind: "finished" }]);
    await shell.releaseOffer(offer!);
    await shell.restart();
    expect(await shell.appVersion()).toBe("1.0.6");
    expect(page.invoked).toEqual([
      { command: "updater:check", args: null },
      { command: "updater:download_and_install", args: { rid: 3 } },
      { command: "resources:close", args: { rid: 3 } },
      { command: "process:restart", args: null },
      { command: "app:version", args: null },
    ]);
  });

  it.each([
    ["nothing offered", { ok: true, value: null }, null],
    ["an unreadable feed", { ok: false, value: "feed unreachable" }, "rejects"],
  ])("check with %s", async (_name, answer, expected) => {
    const shell = desktopServices(shellPage({ "updater:check": () => answer }).bridge);
    if (expected === "rejects") await expect(shell.checkForUpdate()).rejects.toBe("feed unreachable");
    else expect(await shell.checkForUpdate()).toBe(expected);
  });

  it("a refused download rejects with the shell's error and stops listening", async () => {
    const events: UpdaterEvent[] = [];
    const page: ReturnType<typeof shellPage> = shellPage({
      "updater:check": ok({ rid: 1, version: "1.0.7" }),
      "updater:download_and_install": () => ({ ok: false, value: "signature verification failed" }),
    });
    const shell = desktopServices(page.bridge);
    const offer = (await shell.checkForUpdate())!;
    await expect(shell.downloadAndInstall(offer, (e) => events.push(e))).rejects.toBe("signature verification failed");
    page.emit("updater:event", { rid: 1, event: "Progress", chunkLength: 5 });
    expect(events).toEqual([]);
  });
});
