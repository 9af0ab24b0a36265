// The realtime connection of one page: a WebSocket when it opens, the long poll when it does not,
// one network connection per account across tabs (the leader's), frames relayed to the others.
import { ObservableStore } from "../store";
import { makePageSessionId } from "./ids";
import { LongPollTransport } from "./long_poll";
import type { PollRequest } from "./long_poll";
import { TabLeader } from "./tab_leader";
import type {
  AccountSource,
  ConnectionState,
  Frame,
  KeyValueStorage,
  LongPollAnswer,
  SendAnswer,
  Transport,
} from "./types";
import { accountKeyOf, isRecord } from "./types";

type SocketCtor = new (url: string, protocols?: string | string[]) => WebSocket;
type ChannelCtor = new (name: string) => BroadcastChannel;

export interface ConnectionStatusState {
  online: boolean;
  connected: boolean;
  /** "Ожидание сети…", "Подключение…" or null. */
  text: string | null;
}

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

export const STATUS_OFFLINE = "Ожидание сети…";
export const STATUS_CONNECTING = "Подключение…";

const TAB_CHANNEL_PREFIX = "orvex-ws:";
const TRANSPORT_KEY = "orvex-transport";
const HEARTBEAT_MS = 3_000;
const SLEEP_GAP_MS = 5_000;
const PING_LOST_MS = 5_000;
const MAX_MISSES = 3;
const WAKE_PROBE_MS = 3_000;
const CONNECTING_NOTICE_MS = 2_000;
const PROBE_FACTORS = [1, 3, 6, 30, 60];
const SOCKET_OPEN = 1;
const SOCKET_CONNECTING = 0;
/** The server ended the sign-in session (sign-out, password change or reset, revoked device). */
export const CLOSE_SESSION_ENDED = 4000;
/** The access token the socket was opened with expired: renew it and come back at once. */
export const CLOSE_TOKEN_EXPIRED = 4001;

type Timer = ReturnType<typeof setTimeout>;

export class RealtimeConnection {
  readonly sessionId = makePageSessionId();
  readonly state = new ObservableStore<ConnectionState>({ connected: false, transport: null });
  readonly status: ObservableStore<ConnectionStatusState>;

  private readonly options: RealtimeConnectionOptions;
  private readonly leader: TabLeader;
  private readonly SocketCtor: SocketCtor | null;
  private readonly ChannelCtor: ChannelCtor | null;
  private started = false;
  private accountKey: string | null = null;
  private tabChannel: BroadcastChannel | null = null;
  private unsubscribers: Array<() => void> = [];

  private socket: WebSocket | null = null;
  /** The access token the current socket (or probe) was opened with. */
  private socketToken: string | null = null;
  private renewing = false;
  private connectTimer: Timer | null = null;
  private reconnectTimer: Timer | null = null;
  private attempts = 0;

  private heartbeatTimer: ReturnType<typeof setInterval> | null = null;
  private lastBeat = 0;
  private pingSeq = 0;
  private readonly pendingPings = new Map<number, number>();
  private misses = 0;
  private pongSeen = false;
  private wakeProbeId: number | null = null;
  private wakeProbeTimer: Timer | null = null;

  private longPoll: LongPollTransport | null = null;
  private httpUnsupported = false;
  private probeSocket: WebSocket | null = null;
  private probeTimer: Timer | null = null;
  private probeConnectTimer: Timer | null = null;
  private probeCount = 0;

  private followerTimer: ReturnType<typeof setInterval> | null = null;
  private followerLastTick = 0;
  private connectingTimer: Timer | null = null;

  private readonly frameListeners = new Set<(frame: Frame) => void>();
  private readonly connectionListeners = new Set<(connected: boolean) => void>();
  private readonly wakeListeners = new Set<() => void>();
  private pollCursor: () => number | null = () => null;

  constructor(options: RealtimeConnectionOptions) {
    this.options = options;
    this.leader = options.leader ?? new TabLeader();
    this.SocketCtor =
      options.WebSocket === undefined ? (typeof WebSocket === "function" ? WebSocket : null) : options.WebSocket;
    this.ChannelCtor =
      options.BroadcastChannel === undefined
        ? typeof BroadcastChannel === "function"
          ? BroadcastChannel
          : null
        : options.BroadcastChannel;
    this.status = new ObservableStore<ConnectionStatusState>({
      online: this.browserOnline(),
      connected: false,
      text: null,
    });
    this.refreshStatus();
  }

  get connected(): boolean {
    return this.state.getState().connected;
  }

  get transport(): Transport | null {
    return this.state.getState().transport;
  }

  get isLeader(): boolean {
    return this.leader.isLeader;
  }

  start(): void {
    if (this.started) return;
    this.started = true;
    const events = this.eventTarget();
    if (events) {
      const online = () => this.onOnline();
      const offline = () => this.onOffline();
      events.addEventListener("online", online);
      events.addEventListener("offline", offline);
      this.unsubscribers.push(() => {
        events.removeEventListener("online", online);
        events.removeEventListener("offline", offline);
      });
    }
    this.unsubscribers.push(this.leader.onChange((leader) => this.onLeaderChange(leader)));
    this.unsubscribers.push(this.options.accounts.subscribe(() => this.applyAccount()));
    this.applyAccount();
  }

  stop(): void {
    if (!this.started) return;
    this.started = false;
    for (const unsubscribe of this.unsubscribers.splice(0)) unsubscribe();
    this.leader.stop();
    this.teardownNetwork();
    this.stopFollowerWake();
    this.closeTabChannel();
    this.accountKey = null;
    this.setState(false, null);
  }

  on(listener: (frame: Frame) => void): () => void {
    this.frameListeners.add(listener);
    return () => {
      this.frameListeners.delete(listener);
    };
  }

  onConnection(listener: (connected: boolean) => void): () => void {
    this.connectionListeners.add(listener);
    return () => {
      this.connectionListeners.delete(listener);
    };
  }

  onWake(listener: () => void): () => void {
    this.wakeListeners.add(listener);
    return () => {
      this.wakeListeners.delete(listener);
    };
  }

  setPollCursor(cursor: () => number | null): void {
    this.pollCursor = cursor;
  }

  claimLeadership(): void {
    this.leader.claim();
  }

  send(frame: Frame): boolean {
    if (this.leader.isLeader) {
      const socket = this.socket;
      if (socket && socket.readyState === SOCKET_OPEN) {
        socket.send(JSON.stringify(frame));
        return true;
      }
      if (this.longPoll && this.longPoll.up && frame.event !== "ping") {
        return this.longPoll.send(frame);
      }
      return false;
    }
    if (this.tabChannel && this.connected) {
      this.tabChannel.postMessage({ t: "send", msg: frame });
      return true;
    }
    return false;
  }

  // --- account and leadership ---

  private applyAccount(): void {
    if (!this.started) return;
    const key = accountKeyOf(this.options.accounts.snapshot());
    if (key === this.accountKey) return;
    this.accountKey = key;
    this.closeTabChannel();
    // What this tab mirrored belonged to the old account's leader.
    if (!this.leader.isLeader) this.setState(false, null);
    if (key === "") {
      this.leader.stop();
      this.loseLeadership();
      return;
    }
    if (this.ChannelCtor) {
      const channel = new this.ChannelCtor(TAB_CHANNEL_PREFIX + key);
      channel.onmessage = (event: MessageEvent) => this.onTabMessage(channel, event.data);
      this.tabChannel = channel;
    }
    this.leader.start(key);
    if (!this.leader.isLeader) {
      this.startFollowerWake();
      this.post({ t: "hello" });
    }
  }

  private onLeaderChange(leader: boolean): void {
    if (!this.started) return;
    if (leader) {
      this.stopFollowerWake();
      if (!this.socket && !this.longPoll) {
        // What followers mirrored belonged to the old leader; this tab has no link yet.
        this.setState(false, null);
        this.attempts = 0;
        this.connect();
      }
    } else {
      this.loseLeadership();
    }
  }

  private loseLeadership(): void {
    this.teardownNetwork();
    this.setState(false, null);
    if (this.accountKey) {
      this.startFollowerWake();
      this.post({ t: "hello" });
    } else {
      this.stopFollowerWake();
    }
  }

  private teardownNetwork(): void {
    this.clearTimer("reconnectTimer");
    this.stopHeartbeat();
    this.dropSocket();
    this.stopLongPoll();
    this.stopProbe();
  }

  private onTabMessage(channel: BroadcastChannel, data: unknown): void {
    if (channel !== this.tabChannel || !isRecord(data)) return;
    const leader = this.leader.isLeader;
    switch (data.t) {
      case "hello":
        if (leader) this.postConn();
        break;
      case "conn":
        if (!leader) {
          const transport = data.transport === "ws" || data.transport === "http" ? data.transport : null;
          const connected = data.connected === true;
          this.setState(connected, connected ? transport : null);
        }
        break;
      case "frame":
        if (!leader && isRecord(data.msg) && typeof data.msg.event === "string") {
          this.callFrameListeners(data.msg as Frame);
        }
        break;
      case "send":
        if (leader && isRecord(data.msg) && typeof data.msg.event === "string") this.send(data.msg as Frame);
        break;
      case "wake":
        if (!leader) this.callWakeListeners();
        break;
    }
  }

  // --- the socket ---

  private connect(): void {
    if (!this.started || this.longPoll || !this.leader.isLeader) return;
    const token = this.options.accounts.snapshot().accessToken;
    if (!token) {
      this.scheduleReconnect();
      return;
    }
    if (this.httpForced()) {
      this.startLongPoll();
      return;
    }
    const socket = this.openSocket(token);
    if (!socket) {
      this.fallback();
      return;
    }
    this.socket = socket;
    this.socketToken = token;
    let opened = false;
    this.connectTimer = setTimeout(() => {
      this.connectTimer = null;
      if (this.socket === socket && socket.readyState === SOCKET_CONNECTING) socket.close();
    }, this.connectTimeout());
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.clearTimer("connectTimer");
      opened = true;
      this.attempts = 0;
      this.setState(true, "ws");
      this.startHeartbeat();
    };
    socket.onmessage = (event: MessageEvent) => {
      if (this.socket === socket) this.onSocketText(event.data);
    };
    socket.onerror = () => socket.close();
    socket.onclose = (event: CloseEvent) => {
      if (this.socket !== socket) return;
      this.clearTimer("connectTimer");
      this.stopHeartbeat();
      this.socket = null;
      if (!opened) {
        this.fallback();
      } else {
        this.setState(false, null);
        if (!this.sessionClose(event?.code)) this.scheduleReconnect();
      }
    };
  }

  /**
   * A close that the server gave a meaning. Session ended: the session is renewed once if it
   * still can be (another tab may have renewed meanwhile), else the account is signed out as a
   * dead session is. Token expired: renewed (unless the store already holds a newer token) and
   * the socket is opened again at once, with no back-off and no sign-out. True when handled.
   */
  private sessionClose(code: number | undefined): boolean {
    if (code !== CLOSE_SESSION_ENDED && code !== CLOSE_TOKEN_EXPIRED) return false;
    if (this.renewing) return true;
    const accounts = this.options.accounts;
    const sent = this.socketToken;
    const current = accounts.snapshot().accessToken;
    const renew =
      code === CLOSE_TOKEN_EXPIRED && current && current !== sent
        ? Promise.resolve(true)
        : accounts.refresh
          ? accounts.refresh()
          : Promise.resolve(code === CLOSE_TOKEN_EXPIRED);
    this.renewing = true;
    renew.then(
      (renewed) => {
        this.renewing = false;
        if (!this.started || !this.leader.isLeader) return;
        if (renewed) {
          this.clearTimer("reconnectTimer");
          this.attempts = 0;
          if (!this.socket && !this.longPoll) this.connect();
        } else if (accounts.signOutCurrent) {
          void accounts.signOutCurrent();
        }
      },
      () => {
        // No answer (offline, server trouble): try again later as after any drop.
        this.renewing = false;
        this.scheduleReconnect();
      },
    );
    return true;
  }

  private openSocket(token: string): WebSocket | null {
    if (!this.SocketCtor) return null;
    try {
      return new this.SocketCtor(this.options.socketUrl, ["bearer", token]);
    } catch {
      return null;
    }
  }

  private connectTimeout(): number {
    return Math.min(30_000, 3_000 * 2 ** this.attempts);
  }

  /** Forgets the current socket first, so its close does not start a reconnect. */
  private dropSocket(): void {
    const socket = this.socket;
    this.socket = null;
    this.clearTimer("connectTimer");
    if (socket) closeQuietly(socket);
  }

  private scheduleReconnect(): void {
    if (!this.started || this.reconnectTimer || this.longPoll || !this.leader.isLeader) return;
    const delay = Math.min(30_000, 1_000 * 2 ** this.attempts);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.attempts += 1;
      this.connect();
    }, delay);
  }

  /** The socket failed before it ever opened. */
  private fallback(): void {
    if (this.httpUnsupported) {
      this.setState(false, null);
      this.scheduleReconnect();
    } else {
      this.startLongPoll();
    }
  }

  private onSocketText(data: unknown): void {
    if (typeof data !== "string") return;
    let frame: unknown;
    try {
      frame = JSON.parse(data);
    } catch {
      return;
    }
    if (!isRecord(frame) || typeof frame.event !== "string") return;
    if (frame.event === "pong") {
      const payload = isRecord(frame.payload) ? frame.payload : {};
      this.onPong(typeof payload.id === "number" ? payload.id : null);
      return;
    }
    this.deliver(frame as Frame);
  }

  // --- heartbeat ---

  private startHeartbeat(): void {
    this.stopHeartbeat();
    this.lastBeat = Date.now();
    this.heartbeatTimer = setInterval(() => this.beat(), HEARTBEAT_MS);
  }

  private stopHeartbeat(): void {
    if (this.heartbeatTimer !== null) clearInterval(this.heartbeatTimer);
    this.heartbeatTimer = null;
    this.clearTimer("wakeProbeTimer");
    this.wakeProbeId = null;
    this.pendingPings.clear();
    this.misses = 0;
    this.pongSeen = false;
  }

  private beat(): void {
    const socket = this.socket;
    if (!socket || socket.readyState !== SOCKET_OPEN) return;
    const now = Date.now();
    const slept = now - this.lastBeat > SLEEP_GAP_MS;
    this.lastBeat = now;
    for (const [id, sentAt] of this.pendingPings) {
      if (now - sentAt < PING_LOST_MS) continue;
      this.pendingPings.delete(id);
      // A server that never answers pings is tolerated: misses count only once pongs were seen.
      if (this.pongSeen) this.misses += 1;
    }
    if (this.misses >= MAX_MISSES) {
      socket.close();
      return;
    }
    const id = ++this.pingSeq;
    this.pendingPings.set(id, now);
    socket.send(JSON.stringify({ event: "ping", payload: { id } }));
    if (slept && this.pongSeen && this.wakeProbeId === null) {
      this.wakeProbeId = id;
      this.wakeProbeTimer = setTimeout(() => {
        this.wakeProbeTimer = null;
        if (this.socket === socket) socket.close();
      }, WAKE_PROBE_MS);
    }
  }

  private onPong(id: number | null): void {
    this.pongSeen = true;
    this.misses = 0;
    if (id === null) return;
    this.pendingPings.delete(id);
    if (id === this.wakeProbeId) {
      this.clearTimer("wakeProbeTimer");
      this.wakeProbeId = null;
      this.fireWake();
    }
  }

  // --- long poll and the way back to the socket ---

  private startLongPoll(): void {
    if (this.longPoll || !this.started || !this.leader.isLeader) return;
    const poll: LongPollTransport = new LongPollTransport({
      sessionId: this.sessionId,
      poll: (request, signal) => this.options.poll(request, signal),
      send: (frame, session) => this.options.sendEvent(frame, session),
      cursor: () => this.pollCursor(),
      deliver: (frame) => this.deliver(frame),
      onState: (up) => {
        if (this.longPoll === poll) this.setState(up, up ? "http" : null);
      },
      onWake: () => this.fireWake(),
      onUnsupported: () => {
        if (this.longPoll !== poll) return;
        this.httpUnsupported = true;
        this.longPoll = null;
        this.stopProbe();
        this.setState(false, null);
        this.scheduleReconnect();
      },
    });
    this.longPoll = poll;
    poll.start();
    if (!this.httpForced()) this.scheduleProbe();
  }

  private stopLongPoll(): void {
    const poll = this.longPoll;
    this.longPoll = null;
    poll?.stop();
  }

  private scheduleProbe(): void {
    this.clearTimer("probeTimer");
    const factor = PROBE_FACTORS[Math.min(this.probeCount, PROBE_FACTORS.length - 1)];
    this.probeTimer = setTimeout(
      () => {
        this.probeTimer = null;
        this.probe();
      },
      Math.min(10_000 * factor, 600_000),
    );
  }

  private probe(): void {
    if (!this.longPoll) return;
    const token = this.options.accounts.snapshot().accessToken;
    if (!this.started || this.probeSocket || !this.leader.isLeader || !token) {
      if (!this.probeSocket) this.scheduleProbe();
      return;
    }
    this.probeCount += 1;
    const socket = this.openSocket(token);
    if (!socket) {
      this.scheduleProbe();
      return;
    }
    this.probeSocket = socket;
    this.probeConnectTimer = setTimeout(() => {
      this.probeConnectTimer = null;
      if (this.probeSocket === socket && socket.readyState === SOCKET_CONNECTING) socket.close();
    }, this.connectTimeout());
    socket.onopen = () => {
      if (this.probeSocket !== socket) return;
      this.clearTimer("probeConnectTimer");
      this.probeSocket = null;
      this.probeCount = 0;
      this.clearTimer("probeTimer");
      this.stopLongPoll();
      this.adoptSocket(socket, token);
      this.setState(true, "ws");
      this.startHeartbeat();
      // Anything that fell between the two transports is caught up by the wake listeners.
      this.fireWake();
    };
    socket.onerror = () => socket.close();
    socket.onclose = () => {
      if (this.probeSocket !== socket) return;
      this.clearTimer("probeConnectTimer");
      this.probeSocket = null;
      if (this.longPoll) this.scheduleProbe();
    };
  }

  /** The probe that opened becomes the current socket. */
  private adoptSocket(socket: WebSocket, token: string): void {
    this.socket = socket;
    this.socketToken = token;
    this.attempts = 0;
    socket.onmessage = (event: MessageEvent) => {
      if (this.socket === socket) this.onSocketText(event.data);
    };
    socket.onclose = (event: CloseEvent) => {
      if (this.socket !== socket) return;
      this.stopHeartbeat();
      this.socket = null;
      this.setState(false, null);
      if (!this.sessionClose(event?.code)) this.scheduleReconnect();
    };
  }

  private stopProbe(): void {
    this.clearTimer("probeTimer");
    this.clearTimer("probeConnectTimer");
    const socket = this.probeSocket;
    this.probeSocket = null;
    if (socket) closeQuietly(socket);
    this.probeCount = 0;
  }

  // --- browser events ---

  private onOnline(): void {
    this.refreshStatus();
    if (!this.started || !this.leader.isLeader || this.socket) return;
    if (this.longPoll) {
      this.longPoll.check();
      if (!this.httpForced() && !this.probeSocket) {
        this.clearTimer("probeTimer");
        this.probe();
      }
      return;
    }
    this.clearTimer("reconnectTimer");
    this.attempts = 0;
    this.connect();
  }

  private onOffline(): void {
    this.refreshStatus();
    if (!this.started || !this.leader.isLeader) return;
    if (this.socket) {
      // Offline, the closing handshake cannot finish and the browser reports the close only
      // much later; forget the socket now so that coming back online connects at once.
      this.stopHeartbeat();
      this.dropSocket();
      this.setState(false, null);
      this.scheduleReconnect();
    }
    if (this.longPoll) {
      this.stopLongPoll();
      this.stopProbe();
      this.setState(false, null);
      this.scheduleReconnect();
    }
  }

  // --- delivery ---

  private deliver(frame: Frame): void {
    this.callFrameListeners(frame);
    if (this.leader.isLeader) this.post({ t: "frame", msg: frame });
  }

  private callFrameListeners(frame: Frame): void {
    for (const listener of [...this.frameListeners]) {
      try {
        listener(frame);
      } catch (error) {
        console.error("ws listener error", error);
      }
    }
  }

  private fireWake(): void {
    this.callWakeListeners();
    if (this.leader.isLeader) this.post({ t: "wake" });
  }

  private callWakeListeners(): void {
    for (const listener of [...this.wakeListeners]) {
      try {
        listener();
      } catch (error) {
        console.error("ws listener error", error);
      }
    }
  }

  private startFollowerWake(): void {
    if (this.followerTimer !== null) return;
    this.followerLastTick = Date.now();
    this.followerTimer = setInterval(() => {
      const now = Date.now();
      const slept = now - this.followerLastTick > SLEEP_GAP_MS;
      this.followerLastTick = now;
      if (slept && this.connected) this.callWakeListeners();
    }, HEARTBEAT_MS);
  }

  private stopFollowerWake(): void {
    if (this.followerTimer !== null) clearInterval(this.followerTimer);
    this.followerTimer = null;
  }

  // --- state ---

  private setState(connected: boolean, transport: Transport | null): void {
    const current = this.state.getState();
    const nextTransport = connected ? transport : null;
    if (current.connected === connected && current.transport === nextTransport) return;
    this.state.setState({ connected, transport: nextTransport });
    if (this.leader.isLeader) this.postConn();
    this.refreshStatus();
    if (current.connected !== connected) {
      for (const listener of [...this.connectionListeners]) {
        try {
          listener(connected);
        } catch (error) {
          console.error("ws listener error", error);
        }
      }
    }
  }

  private postConn(): void {
    const { connected, transport } = this.state.getState();
    this.post({ t: "conn", connected, transport });
  }

  private post(message: Record<string, unknown>): void {
    try {
      this.tabChannel?.postMessage(message);
    } catch {
      // A closed channel (the account just changed) has nobody left to tell.
    }
  }

  private closeTabChannel(): void {
    const channel = this.tabChannel;
    this.tabChannel = null;
    if (channel) {
      channel.onmessage = null;
      channel.close();
    }
  }

  /** The status line: offline at once, "connecting" only after 2 s without a connection. */
  private refreshStatus(): void {
    const online = this.browserOnline();
    const connected = this.connected;
    if (online && !connected) {
      const showing = this.status.getState().text === STATUS_CONNECTING;
      if (!showing && this.connectingTimer === null) {
        this.connectingTimer = setTimeout(() => {
          this.connectingTimer = null;
          if (this.browserOnline() && !this.connected) {
            this.status.setState({ online: true, connected: false, text: STATUS_CONNECTING });
          }
        }, CONNECTING_NOTICE_MS);
      }
      this.status.setState({ online, connected, text: showing ? STATUS_CONNECTING : null });
      return;
    }
    this.clearTimer("connectingTimer");
    this.status.setState({ online, connected, text: online ? null : STATUS_OFFLINE });
  }

  private browserOnline(): boolean {
    if (this.options.isOnline) return this.options.isOnline();
    const nav = (globalThis as { navigator?: { onLine?: boolean } }).navigator;
    return nav?.onLine !== false;
  }

  private eventTarget(): EventTarget | null {
    if (this.options.events !== undefined) return this.options.events;
    return typeof window === "undefined" ? null : window;
  }

  private httpForced(): boolean {
    try {
      const storage =
        this.options.localStorage !== undefined
          ? this.options.localStorage
          : typeof localStorage === "undefined"
            ? null
            : localStorage;
      return storage?.getItem(TRANSPORT_KEY) === "http";
    } catch {
      return false;
    }
  }

  private clearTimer(
    name: "connectTimer" | "reconnectTimer" | "wakeProbeTimer" | "probeTimer" | "probeConnectTimer" | "connectingTimer",
  ): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
  }
}

function closeQuietly(socket: WebSocket): void {
  socket.onopen = null;
  socket.onmessage = null;
  socket.onerror = null;
  socket.onclose = null;
  try {
    socket.close();
  } catch {
    // Already closed.
  }
}
