// The way back from the long poll: a socket is tried after 10 s, then after 30 s, 60 s, 5 min
// and every 10 min; the first that opens becomes the connection's socket.
const PROBE_FACTORS = [1, 3, 6, 30, 60];
const SOCKET_CONNECTING = 0;

export interface ProbeHost {
  /** The long poll is running (nothing to probe for otherwise). */
  polling(): boolean;
  /** The page is started and leads its account's tabs. */
  mayOpen(): boolean;
  token(): string | null;
  open(token: string): WebSocket | null;
  connectTimeout(): number;
  /** A probe opened: it takes over from the long poll. */
  opened(socket: WebSocket, token: string): void;
}

export class SocketProbe {
  private socket: WebSocket | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private connectTimer: ReturnType<typeof setTimeout> | null = null;
  private count = 0;

  constructor(private readonly host: ProbeHost) {}

  /** A probe socket is opening. */
  get busy(): boolean {
    return this.socket !== null;
  }

  schedule(): void {
    this.clearTimer();
    const factor = PROBE_FACTORS[Math.min(this.count, PROBE_FACTORS.length - 1)];
    this.timer = setTimeout(
      () => {
        this.timer = null;
        this.run();
      },
      Math.min(10_000 * factor, 600_000),
    );
  }

  /** Probes at once (the browser came back online). */
  now(): void {
    this.clearTimer();
    this.run();
  }

  stop(): void {
    this.clearTimer();
    this.clearConnectTimer();
    const socket = this.socket;
    this.socket = null;
    if (socket) closeQuietly(socket);
    this.count = 0;
  }

  private run(): void {
    if (!this.host.polling()) return;
    const token = this.host.token();
    if (!this.host.mayOpen() || this.socket || !token) {
      if (!this.socket) this.schedule();
      return;
    }
    this.count += 1;
    const socket = this.host.open(token);
    if (!socket) {
      this.schedule();
      return;
    }
    this.socket = socket;
    this.connectTimer = setTimeout(() => {
      this.connectTimer = null;
      if (this.socket === socket && socket.readyState === SOCKET_CONNECTING) socket.close();
    }, this.host.connectTimeout());
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.clearConnectTimer();
      this.socket = null;
      this.count = 0;
      this.clearTimer();
      this.host.opened(socket, token);
    };
    socket.onerror = () => socket.close();
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.clearConnectTimer();
      this.socket = null;
      if (this.host.polling()) this.schedule();
    };
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private clearConnectTimer(): void {
    if (this.connectTimer !== null) clearTimeout(this.connectTimer);
    this.connectTimer = null;
  }
}

/** Closes a socket with its handlers removed first, so nothing reacts to its close. */
export function closeQuietly(socket: WebSocket): void {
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
