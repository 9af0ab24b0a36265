// What a page's realtime connection is built from, and the browser facts it reads through them
// (tests hand in their own sockets, channels, storage, events and online state).
import type { PollRequest } from "./long_poll";
import type { TabLeader } from "./tab_leader";
import type { AccountSource, Frame, KeyValueStorage, LongPollAnswer, SendAnswer } from "./types";

export type SocketCtor = new (url: string, protocols?: string | string[]) => WebSocket;
export type ChannelCtor = new (name: string) => BroadcastChannel;

export interface RealtimeConnectionOptions {
  accounts: AccountSource;
  /** The socket address, "ws(s)://host/ws". */
  socketUrl: string;
  poll(request: PollRequest, signal: AbortSignal): Promise<LongPollAnswer>;
  sendEvent(frame: Frame, session: string): Promise<SendAnswer>;
  WebSocket?: SocketCtor | null;
  BroadcastChannel?: ChannelCtor | null;
  leader?: TabLeader;
  /** Where the "orvex-transport" switch is read from. */
  localStorage?: KeyValueStorage | null;
  /** Receives "online" and "offline". */
  events?: EventTarget | null;
  isOnline?: () => boolean;
}

const TRANSPORT_KEY = "orvex-transport";

export function browserOnline(options: RealtimeConnectionOptions): boolean {
  if (options.isOnline) return options.isOnline();
  const nav = (globalThis as { navigator?: { onLine?: boolean } }).navigator;
  return nav?.onLine !== false;
}

export function eventTarget(options: RealtimeConnectionOptions): EventTarget | null {
  if (options.events !== undefined) return options.events;
  return typeof window === "undefined" ? null : window;
}

/** The device's switch "orvex-transport" = "http": the long poll only, no socket. */
export function httpForced(options: RealtimeConnectionOptions): boolean {
  try {
    const storage =
      options.localStorage !== undefined
        ? options.localStorage
        : typeof localStorage === "undefined"
          ? null
          : localStorage;
    return storage?.getItem(TRANSPORT_KEY) === "http";
  } catch {
    return false;
  }
}
