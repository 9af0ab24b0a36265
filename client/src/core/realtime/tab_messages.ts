// What the tabs of one account tell each other on "orvex-ws:<account key>": a follower says
// "hello", the leader answers with its connection ("conn") and relays frames and wake-ups, a
// follower hands frames to send to the leader.
import type { Frame, Transport } from "./types";
import { isRecord } from "./types";

export const TAB_CHANNEL_PREFIX = "orvex-ws:";

export type TabMessage =
  | { t: "hello" }
  | { t: "conn"; connected: boolean; transport: Transport | null }
  | { t: "frame"; msg: Frame }
  | { t: "send"; msg: Frame }
  | { t: "wake" };

const isFrame = (value: unknown): value is Frame => isRecord(value) && typeof value.event === "string";

/** The message a channel carried, or null for anything else. */
export function readTabMessage(data: unknown): TabMessage | null {
  if (!isRecord(data)) return null;
  switch (data.t) {
    case "hello":
    case "wake":
      return { t: data.t };
    case "conn":
      return {
        t: "conn",
        connected: data.connected === true,
        transport: data.transport === "ws" || data.transport === "http" ? data.transport : null,
      };
    case "frame":
    case "send":
      return isFrame(data.msg) ? { t: data.t, msg: data.msg } : null;
    default:
      return null;
  }
}
