// The end-to-end flows drive the page's updates engine before any screen does; the flag that
// exposes it exists only in their pages.
import { getRealtimeConnection, getUpdatesEngine } from "./page";

export interface RealtimeE2eHook {
  /** Starts the page's engine; safe to call again. */
  start(): void;
  /** The number of every update the engine applied, in the order it applied them. */
  applied: number[];
  /** How many times the engine told its consumers to reload from scratch. */
  resets: number;
  commonPts(): number | null;
  supported(): boolean | null;
  connected(): boolean;
}

type E2ePage = { __ORVEX_E2E__?: unknown; orvexRealtime?: RealtimeE2eHook };

export function exposeRealtimeForTests(): void {
  const page = globalThis as E2ePage;
  if (page.__ORVEX_E2E__ !== true || page.orvexRealtime) return;
  const engine = getUpdatesEngine();
  const hook: RealtimeE2eHook = {
    start: () => engine.start(),
    applied: [],
    resets: 0,
    commonPts: () => engine.commonPts,
    supported: () => engine.supported,
    connected: () => getRealtimeConnection().connected,
  };
  // Subscribed before the start, so not one applied update goes unrecorded.
  engine.onUpdates((batch) => {
    for (const update of batch.updates) hook.applied.push(update.pts);
  });
  engine.onReset(() => {
    hook.resets += 1;
  });
  page.orvexRealtime = hook;
}
