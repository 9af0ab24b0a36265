// The one place that knows the shape of the desktop shell's bridge object (window.orvexShell).
// Every other desktop module talks to the shell through the functions below, so a change in how
// the shell names its commands or events touches only this file.
//
// The bridge offers `invoke(command, args)` (a promise of the answer; a refusal rejects with the
// shell's error text) and `listen(event, listener)` (returns the unlisten function); commands are
// "<service>:<operation>" as the shell's permission set grants them. The updater holds each offer
// under a number (`rid`): the download and the release name it, and download events carry it.

/** What the shell puts on the page's window object; only the parts the client uses. */
export interface ShellBridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, listener: (payload: unknown) => void): () => void;
}

/** An update the shell found: its version and the shell's handle for downloading or releasing it. */
export interface UpdateOffer {
  version: string;
  /** The shell's id of the held offer, handed back on download and release. */
  handle: unknown;
}

/** Download progress as the shell reports it. */
export type UpdaterEvent =
  { kind: "started"; total: number | null } | { kind: "progress"; chunk: number } | { kind: "finished" };

export const UPDATER_COMMANDS = {
  check: "updater:check",
  downloadAndInstall: "updater:download_and_install",
  // A held offer is one of the shell's resources; closing it releases the offer.
  release: "resources:close",
} as const;
/** The event on which the shell reports a running download, tagged with the offer's `rid`. */
export const UPDATER_PROGRESS_EVENT = "updater:event";

/** The bridge object, or null outside the desktop shell. */
export function shellBridge(): ShellBridge | null {
  if (typeof window === "undefined") return null;
  const candidate = (window as unknown as { orvexShell?: unknown }).orvexShell;
  if (candidate == null || typeof candidate !== "object") return null;
  const b = candidate as Partial<ShellBridge>;
  return typeof b.invoke === "function" && typeof b.listen === "function" ? (candidate as ShellBridge) : null;
}

/** The desktop test: inside the shell its bridge object sits on the window. */
export function inDesktopShell(): boolean {
  return typeof window !== "undefined" && (window as unknown as { orvexShell?: unknown }).orvexShell != null;
}

const asRecord = (value: unknown): Record<string, unknown> | null =>
  value != null && typeof value === "object" ? (value as Record<string, unknown>) : null;

/** The check's answer ({rid, version, notes, pubDate}) as an offer; null or no version: none. */
export function offerFromAnswer(answer: unknown): UpdateOffer | null {
  const record = asRecord(answer);
  if (!record) return null;
  const version = record.version;
  if (typeof version !== "string" || version.trim() === "") return null;
  return { version, handle: record.rid ?? null };
}

const nonNegative = (value: unknown): number | null =>
  typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null;

/** One progress event of the shell, or null when it is not one the client understands. */
export function eventFromPayload(payload: unknown): UpdaterEvent | null {
  const record = asRecord(payload);
  if (!record) return null;
  if (record.event === "Started") {
    const total = nonNegative(record.contentLength);
    return { kind: "started", total: total && total > 0 ? total : null };
  }
  if (record.event === "Progress") {
    const chunk = nonNegative(record.chunkLength);
    return chunk === null ? null : { kind: "progress", chunk };
  }
  if (record.event === "Finished") return { kind: "finished" };
  return null;
}

/** The shell's services that the client uses, over a given bridge. */
export interface DesktopServices {
  checkForUpdate(): Promise<UpdateOffer | null>;
  downloadAndInstall(offer: UpdateOffer, onEvent: (event: UpdaterEvent) => void): Promise<void>;
  releaseOffer(offer: UpdateOffer): Promise<void>;
  restart(): Promise<void>;
  appVersion(): Promise<string>;
}

export function desktopServices(bridge: ShellBridge): DesktopServices {
  const handleArgs = (offer: UpdateOffer) => ({ rid: offer.handle });
  return {
    async checkForUpdate() {
      return offerFromAnswer(await bridge.invoke(UPDATER_COMMANDS.check));
    },
    async downloadAndInstall(offer, onEvent) {
      const unlisten = bridge.listen(UPDATER_PROGRESS_EVENT, (payload) => {
        // Events of another offer's download are not this one's.
        if (asRecord(payload)?.rid !== offer.handle) return;
        const event = eventFromPayload(payload);
        if (event) onEvent(event);
      });
      try {
        await bridge.invoke(UPDATER_COMMANDS.downloadAndInstall, handleArgs(offer));
      } finally {
        unlisten();
      }
    },
    async releaseOffer(offer) {
      await bridge.invoke(UPDATER_COMMANDS.release, handleArgs(offer));
    },
    async restart() {
      await bridge.invoke("process:restart");
    },
    async appVersion() {
      const version = await bridge.invoke("app:version");
      if (typeof version !== "string") throw new Error("no version");
      return version;
    },
  };
}

/** The shell's services on this page, or null outside the shell. */
export function pageDesktopServices(): DesktopServices | null {
  const bridge = shellBridge();
  return bridge ? desktopServices(bridge) : null;
}
