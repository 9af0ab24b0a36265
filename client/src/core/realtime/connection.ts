// The realtime connection of one page: a WebSocket when it opens, the long poll when it does not,
// one network connection per account across tabs (the leader's), frames relayed to the others.
import { ObservableStore } from "../store";
import { makePageSessionId } from "./ids";
import { SleepWatch, SocketHeartbeat } from "./heartbeat";
import { LongPollTransport } from "./long_poll";
import { SocketProbe, closeQuietly } from "./socket_probe";
import { TAB_CHANNEL_PREFIX, readTabMessage } from "./tab_messages";
import { TabLeader } from "./tab_leader";
import {
  browserOnline,
  eventTarget,
  httpForced,
  type ChannelCtor,
  type RealtimeConnectionOptions,
  type SocketCtor,
} from "./connection_options";
import { StatusLine, type ConnectionStatusState } from "./status_line";
import type { ConnectionState, Frame, Transport } from "./types";
import { accountKeyOf, isRecord, readFrameText } from "./types";

export type { RealtimeConnectionOptions } from "./connection_options";
export { STATUS_CONNECTING, STATUS_OFFLINE, type ConnectionStatusState } from "./status_line";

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
  private readonly statusLine: StatusLine;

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

  private readonly heartbeat = new SocketHeartbeat(
    () => this.socket,
    () => this.fireWake(),
  );

  private longPoll: LongPollTransport | null = null;
  private httpUnsupported = false;
  // While on the long poll, sockets are tried now and then; one that opens takes over.
  private readonly socketProbe = new SocketProbe({
    polling: () => this.longPoll !== null,
    mayOpen: () => this.started && this.leader.isLeader,
    token: () => this.options.accounts.snapshot().accessToken,
    open: (token) => this.openSocket(token),
    connectTimeout: () => this.connectTimeout(),
    opened: (socket, token) => {
      this.stopLongPoll();
      this.adoptSocket(socket, token);
      this.setState(true, "ws");
      this.heartbeat.start();
      // Anything that fell between the two transports is caught up by the wake listeners.
      this.fireWake();
    },
  });

  // A follower has no pings of its own: it wakes its listeners after the page slept.
  private readonly followerWake = new SleepWatch(() => {
    if (this.connected) this.callWakeListeners();
  });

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
    this.statusLine = new StatusLine(
      () => browserOnline(this.options),
      () => this.connected,
    );
    this.status = this.statusLine.store;
    this.statusLine.refresh();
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
    const events = eventTarget(this.options);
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
    this.followerWake.stop();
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
      this.followerWake.start();
      this.post({ t: "hello" });
    }
  }

  private onLeaderChange(leader: boolean): void {
    if (!this.started) return;
    if (leader) {
      this.followerWake.stop();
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
      this.followerWake.start();
      this.post({ t: "hello" });
    } else {
      this.followerWake.stop();
    }
  }

  private teardownNetwork(): void {
    this.clearTimer("reconnectTimer");
    this.heartbeat.stop();
    this.dropSocket();
    this.stopLongPoll();
    this.socketProbe.stop();
  }

  private onTabMessage(channel: BroadcastChannel, data: unknown): void {
    const message = channel === this.tabChannel ? readTabMessage(data) : null;
    if (!message) return;
    const leader = this.leader.isLeader;
    switch (message.t) {
      case "hello":
        if (leader) this.postConn();
        break;
      case "conn":
        if (!leader) this.setState(message.connected, message.connected ? message.transport : null);
        break;
      case "frame":
        if (!leader) this.callFrameListeners(message.msg);
        break;
      case "send":
        if (leader) this.send(message.msg);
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
    if (httpForced(this.options)) {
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
      this.heartbeat.start();
    };
    socket.onmessage = (event: MessageEvent) => {
      if (this.socket === socket) this.onSocketText(event.data);
    };
    socket.onerror = () => socket.close();
    socket.onclose = (event: CloseEvent) => {
      if (this.socket !== socket) return;
      this.clearTimer("connectTimer");
      this.heartbeat.stop();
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
    const frame = readFrameText(data);
    if (!frame) return;
    if (frame.event === "pong") {
      const payload = isRecord(frame.payload) ? frame.payload : {};
      this.heartbeat.pong(typeof payload.id === "number" ? payload.id : null);
    } else {
      this.deliver(frame);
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
        this.socketProbe.stop();
        this.setState(false, null);
        this.scheduleReconnect();
      },
    });
    this.longPoll = poll;
    poll.start();
    if (!httpForced(this.options)) this.socketProbe.schedule();
  }

  private stopLongPoll(): void {
    const poll = this.longPoll;
    this.longPoll = null;
    poll?.stop();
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
      this.heartbeat.stop();
      this.socket = null;
      this.setState(false, null);
      if (!this.sessionClose(event?.code)) this.scheduleReconnect();
    };
  }

  // --- browser events ---

  private onOnline(): void {
    this.statusLine.refresh();
    if (!this.started || !this.leader.isLeader || this.socket) return;
    if (this.longPoll) {
      this.longPoll.check();
      if (!httpForced(this.options) && !this.socketProbe.busy) this.socketProbe.now();
      return;
    }
    this.clearTimer("reconnectTimer");
    this.attempts = 0;
    this.connect();
  }

  private onOffline(): void {
    this.statusLine.refresh();
    if (!this.started || !this.leader.isLeader) return;
    if (this.socket) {
      // Offline, the closing handshake cannot finish and the browser reports the close only
      // much later; forget the socket now so that coming back online connects at once.
      this.heartbeat.stop();
      this.dropSocket();
      this.setState(false, null);
      this.scheduleReconnect();
    }
    if (this.longPoll) {
      this.stopLongPoll();
      this.socketProbe.stop();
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

  // --- state ---

  private setState(connected: boolean, transport: Transport | null): void {
    const current = this.state.getState();
    const nextTransport = connected ? transport : null;
    if (current.connected === connected && current.transport === nextTransport) return;
    this.state.setState({ connected, transport: nextTransport });
    if (this.leader.isLeader) this.postConn();
    this.statusLine.refresh();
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

  private clearTimer(name: "connectTimer" | "reconnectTimer"): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
  }
}
