// Playing a video while it loads: the cabinet's service worker ("/sw.js?stream=1") answers the
// video element's range requests on "/cabinet/__stream/<address>" with parts this page supplies.
import { registerServiceWorker, serviceWorkerAllowed } from "../../../core/desktop";
import type { MediaLoader, PartAnswer } from "./loader";
import { mediaKey } from "./model";

export const STREAM_PREFIX = "/cabinet/__stream/";
export const STREAM_SCRIPT = "/sw.js?stream=1";
export const STREAM_MESSAGE = "orvex-stream-part";

export interface StreamEnv {
  partsOn: () => boolean;
  /** The script address of the worker that controls the page, or null. */
  controllerScript: () => string | null;
  baseUrl: () => string | undefined;
}

function isStreamScript(script: string | null): boolean {
  if (!script) return false;
  try {
    const url = new URL(script, "http://x/");
    return url.pathname === "/sw.js" && url.searchParams.get("stream") === "1";
  } catch {
    return false;
  }
}

/**
 * The address a video element plays: through the stream worker when the parts switch is on and
 * that worker controls the page, else the address itself. The token never goes into it.
 */
export function streamAddress(address: string, env: StreamEnv): string {
  if (!env.partsOn() || !isStreamScript(env.controllerScript())) return address;
  return STREAM_PREFIX + encodeURIComponent(mediaKey(address, env.baseUrl()));
}

export function browserStreamEnv(partsOn: () => boolean): StreamEnv {
  return {
    partsOn,
    controllerScript: () =>
      typeof navigator !== "undefined" && navigator.serviceWorker?.controller
        ? navigator.serviceWorker.controller.scriptURL
        : null,
    baseUrl: () => (typeof location === "undefined" ? undefined : location.href),
  };
}

interface StreamRequest {
  type?: unknown;
  url?: unknown;
  start?: unknown;
}

/** Answers the worker's part requests from the loader; the bytes go over the message port. */
export async function answerStreamMessage(loader: MediaLoader, data: unknown, port: MessagePort | undefined) {
  const message = (data ?? {}) as StreamRequest;
  if (message.type !== STREAM_MESSAGE || !port) return;
  let answer: PartAnswer;
  if (typeof message.url !== "string" || typeof message.start !== "number") answer = { ok: false, status: 400 };
  else {
    try {
      answer = await loader.readPart(message.url, message.start);
    } catch {
      answer = { ok: false, status: 504 };
    }
  }
  port.postMessage(answer, answer.bytes ? [answer.bytes] : []);
}

/**
 * With the parts switch on (outside the shell): listens for the worker's part requests and
 * registers the stream worker unless the cabinet's registration already runs it.
 */
export async function startStreaming(loader: MediaLoader, partsOn: () => boolean): Promise<void> {
  if (!partsOn() || !serviceWorkerAllowed()) return;
  navigator.serviceWorker.addEventListener("message", (event: MessageEvent) => {
    void answerStreamMessage(loader, event.data, event.ports[0]);
  });
  // Messages of the worker reach the page from now on, not only after the document loaded.
  navigator.serviceWorker.startMessages();
  try {
    const current = await navigator.serviceWorker.getRegistration("/cabinet/");
    const script = current?.active?.scriptURL ?? current?.waiting?.scriptURL ?? current?.installing?.scriptURL;
    if (isStreamScript(script ?? null)) return;
    await registerServiceWorker(STREAM_SCRIPT, { scope: "/cabinet/", updateViaCache: "none" });
  } catch {
    // no worker: videos play from their own address
  }
}
