// The HTTP fallback of the realtime channel: a loop of long polls that hands frames on as if
// they had come over the socket.
import { NetError } from "../api/errors";
import type { Frame, LongPollAnswer, SendAnswer } from "./types";
import { isRecord } from "./types";

export interface PollRequest {
  pts: number | null;
  timeout: number;
  session: string;
}

export interface LongPollOptions {
  sessionId: string;
  poll(request: PollRequest, signal: AbortSignal): Promise<LongPollAnswer>;
  send(frame: Frame, session: string): Promise<SendAnswer>;
  cursor(): number | null;
  deliver(frame: Frame): void;
  onState(up: boolean): void;
  onUnsupported(): void;
  onWake(): void;
}

const POLL_SECONDS = 25;
const TICK_MS = 3_000;
const SLEEP_GAP_MS = 5_000;
const BACKOFF_START_MS = 1_000;
const BACKOFF_MAX_MS = 30_000;
const CATCHING_UP_PAUSE_MS = 1_000;

export class LongPollTransport {
  private running = false;
  private generation = 0;
  private ticker: ReturnType<typeof setInterval> | null = null;
  private lastTick = 0;
  private checkAsked = false;
  private abortedByCheck = false;
  private controller: AbortController | null = null;
  private endWait: (() => void) | null = null;
  private backoff = BACKOFF_START_MS;
  private isUp = false;

  constructor(private readonly options: LongPollOptions) {}

  /** True after a successful poll until the next failure. */
  get up(): boolean {
    return this.isUp;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    const generation = ++this.generation;
    this.lastTick = Date.now();
    this.ticker = setInterval(() => {
      const now = Date.now();
      // A tick that comes much later than planned means the computer slept.
      if (now - this.lastTick > SLEEP_GAP_MS) this.check();
      this.lastTick = now;
    }, TICK_MS);
    void this.loop(generation);
  }

  stop(): void {
    this.running = false;
    this.generation += 1;
    if (this.ticker !== null) clearInterval(this.ticker);
    this.ticker = null;
    this.controller?.abort();
    this.controller = null;
    this.finishWait();
    this.report(false);
  }

  /** Polls again at once with timeout 0. */
  check(): void {
    if (!this.running) return;
    this.checkAsked = true;
    if (this.endWait) {
      this.finishWait();
    } else if (this.controller) {
      this.abortedByCheck = true;
      this.controller.abort();
    }
  }

  send(frame: Frame): boolean {
    if (!this.running) return false;
    this.options.send(frame, this.options.sessionId).then(
      (answer) => {
        if (isRecord(answer) && Array.isArray(answer.events)) {
          for (const event of answer.events) if (isFrame(event)) this.options.deliver(event);
        }
      },
      () => {
        // Upstream frames (typing) are best effort.
      },
    );
    return true;
  }

  private async loop(generation: number): Promise<void> {
    while (this.running && generation === this.generation) {
      const isCheck = this.checkAsked;
      this.checkAsked = false;
      const timeout = isCheck ? 0 : POLL_SECONDS;
      const controller = new AbortController();
      this.controller = controller;
      const abortTimer = setTimeout(() => controller.abort(), timeout * 1_000 + 10_000);
      let answer: LongPollAnswer;
      try {
        answer = await this.options.poll(
          { pts: this.options.cursor(), timeout, session: this.options.sessionId },
          controller.signal,
        );
      } catch (error) {
        clearTimeout(abortTimer);
        if (generation !== this.generation) return;
        this.controller = null;
        if (this.abortedByCheck) {
          this.abortedByCheck = false;
          continue;
        }
        if (error instanceof NetError && error.status === 404) {
          this.stop();
          this.options.onUnsupported();
          return;
        }
        this.report(false);
        await this.wait(this.backoff);
        this.backoff = Math.min(this.backoff * 2, BACKOFF_MAX_MS);
        continue;
      }
      clearTimeout(abortTimer);
      if (generation !== this.generation) return;
      this.controller = null;
      this.abortedByCheck = false;
      this.report(true);
      this.backoff = BACKOFF_START_MS;
      const hadUpdates = this.process(answer);
      if (generation !== this.generation) return;
      if (isCheck) this.options.onWake();
      const state = isRecord(answer) && isRecord(answer.state) ? answer.state : null;
      if (hadUpdates && state && typeof state.pts === "number") {
        const cursor = this.options.cursor();
        // The engine found a gap and is fetching the difference: give it a moment.
        if (cursor === null || cursor < state.pts) await this.wait(CATCHING_UP_PAUSE_MS);
      }
    }
  }

  /** Delivers what one answer carries; true when it had updates. */
  private process(answer: LongPollAnswer): boolean {
    if (!isRecord(answer)) return false;
    const updates = Array.isArray(answer.updates) ? answer.updates : [];
    const state = isRecord(answer.state) ? answer.state : null;
    if (answer.tooLong) {
      this.options.deliver({ event: "updates_check" });
    } else if ((updates.length > 0 || isRecord(answer.boxes)) && state) {
      const frame: Frame = {
        event: "updates",
        updates,
        messages: answer.messages ?? {},
        chats: answer.chats ?? {},
        drafts: answer.drafts ?? {},
        state,
      };
      if (isRecord(answer.boxes)) frame.boxes = answer.boxes;
      this.options.deliver(frame);
    }
    if (Array.isArray(answer.events)) {
      for (const event of answer.events) if (isFrame(event)) this.options.deliver(event);
    }
    return updates.length > 0 && state !== null;
  }

  private wait(ms: number): Promise<void> {
    return new Promise((resolve) => {
      const timer = setTimeout(() => this.finishWait(), ms);
      this.endWait = () => {
        clearTimeout(timer);
        resolve();
      };
    });
  }

  private finishWait(): void {
    const end = this.endWait;
    this.endWait = null;
    end?.();
  }

  private report(up: boolean): void {
    if (this.isUp === up) return;
    this.isUp = up;
    this.options.onState(up);
  }
}

function isFrame(value: unknown): value is Frame {
  return isRecord(value) && typeof value.event === "string";
}
