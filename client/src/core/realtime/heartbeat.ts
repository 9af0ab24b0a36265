// The leader socket's liveness: a ping every 3 s; three pings lost once pongs were seen close
// the socket; after the page slept, the next ping is a probe whose pong wakes the listeners and
// whose silence for 3 s closes the socket (it died while the machine slept).
export const HEARTBEAT_MS = 3_000;
export const SLEEP_GAP_MS = 5_000;
const PING_LOST_MS = 5_000;
const MAX_MISSES = 3;
const WAKE_PROBE_MS = 3_000;
const SOCKET_OPEN = 1;

export class SocketHeartbeat {
  private timer: ReturnType<typeof setInterval> | null = null;
  private lastBeat = 0;
  // Ping ids keep counting across sockets of the page.
  private pingSeq = 0;
  private readonly pendingPings = new Map<number, number>();
  private misses = 0;
  private pongSeen = false;
  private wakeProbeId: number | null = null;
  private wakeProbeTimer: ReturnType<typeof setTimeout> | null = null;

  /** `current`: the socket now in use (the beat checks that one); `onWake`: a probe came back. */
  constructor(
    private readonly current: () => WebSocket | null,
    private readonly onWake: () => void,
  ) {}

  start(): void {
    this.stop();
    this.lastBeat = Date.now();
    this.timer = setInterval(() => this.beat(), HEARTBEAT_MS);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    if (this.wakeProbeTimer !== null) clearTimeout(this.wakeProbeTimer);
    this.wakeProbeTimer = null;
    this.wakeProbeId = null;
    this.pendingPings.clear();
    this.misses = 0;
    this.pongSeen = false;
  }

  /** The server's "pong" with the ping's id (null when it carried none). */
  pong(id: number | null): void {
    this.pongSeen = true;
    this.misses = 0;
    if (id === null) return;
    this.pendingPings.delete(id);
    if (id === this.wakeProbeId) {
      if (this.wakeProbeTimer !== null) clearTimeout(this.wakeProbeTimer);
      this.wakeProbeTimer = null;
      this.wakeProbeId = null;
      this.onWake();
    }
  }

  private beat(): void {
    const socket = this.current();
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
        if (this.current() === socket) socket.close();
      }, WAKE_PROBE_MS);
    }
  }
}

/** A follower tab's own sleep check: after a gap of more than 5 s between ticks, `onWake`. */
export class SleepWatch {
  private timer: ReturnType<typeof setInterval> | null = null;
  private lastTick = 0;

  constructor(private readonly onWake: () => void) {}

  start(): void {
    if (this.timer !== null) return;
    this.lastTick = Date.now();
    this.timer = setInterval(() => {
      const now = Date.now();
      const slept = now - this.lastTick > SLEEP_GAP_MS;
      this.lastTick = now;
      if (slept) this.onWake();
    }, HEARTBEAT_MS);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }
}
