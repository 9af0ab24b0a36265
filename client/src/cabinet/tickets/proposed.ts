// Tickets waiting for review ("proposed"): a separate, small list that the main store leaves out.
import { failureText } from "../../core/api";
import { ObservableStore } from "../../core/store";
import type { TicketsApi } from "./api";
import type { Ticket } from "./model";
import type { TicketStore } from "./store";

export interface ProposedState {
  list: Ticket[];
  ready: boolean;
  error: string;
  syncedAt: Date | null;
}

export interface ProposedQueueDeps {
  api: Pick<TicketsApi, "proposed">;
  store: TicketStore;
  realtime: {
    onConnection(listener: (connected: boolean) => void): () => void;
    onWake(listener: () => void): () => void;
  };
}

export const PROPOSED_FAILED_MESSAGE = "Не удалось загрузить очередь.";
const REMOTE_CHANGE_DELAY_MS = 300;
const REFRESH_EVERY_MS = 15_000;

const emptyState = (): ProposedState => ({ list: [], ready: false, error: "", syncedAt: null });

export class ProposedQueue {
  readonly state = new ObservableStore<ProposedState>(emptyState());
  private hidden = new Set<string>();
  private wired = false;
  private generation = 0;
  private running = false;
  private runAgain = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private users = 0;
  private interval: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly deps: ProposedQueueDeps) {}

  /** Wires the queue on first use; later calls do nothing. */
  ensureStarted(): void {
    if (this.wired) return;
    this.wired = true;
    const { store, realtime } = this.deps;
    store.ensureStarted();
    store.onAccountChange(() => {
      this.generation += 1;
      this.hidden = new Set();
      if (this.timer !== null) clearTimeout(this.timer);
      this.timer = null;
      this.state.setState(emptyState());
      this.request(0);
    });
    store.onRemoteChange(() => this.request(REMOTE_CHANGE_DELAY_MS));
    realtime.onConnection((connected) => {
      if (connected) this.request(0);
    });
    realtime.onWake(() => this.request(0));
    if (typeof document !== "undefined") {
      document.addEventListener("visibilitychange", () => {
        if (document.visibilityState === "visible") this.request(0);
      });
    }
    this.request(0);
  }

  /** Counts a screen that shows the queue; returns its release. */
  use(): () => void {
    this.ensureStarted();
    this.users += 1;
    if (this.users === 1 && this.interval === null) {
      this.interval = setInterval(() => {
        if (typeof document === "undefined" || document.visibilityState !== "hidden") this.request(0);
      }, REFRESH_EVERY_MS);
    }
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.users -= 1;
      if (this.users === 0 && this.interval !== null) {
        clearInterval(this.interval);
        this.interval = null;
      }
    };
  }

  retry(): void {
    this.ensureStarted();
    this.request(0);
  }

  hide(ids: readonly string[]): void {
    for (const id of ids) this.hidden.add(id);
    const drop = new Set(ids);
    this.state.setState((s) => ({ list: s.list.filter((t) => !drop.has(t.id)) }));
  }

  unhide(ticket: Ticket): void {
    this.hidden.delete(ticket.id);
    this.state.setState((s) => (s.list.some((t) => t.id === ticket.id) ? {} : { list: [ticket, ...s.list] }));
  }

  request(delay: number): void {
    if (this.running) {
      this.runAgain = true;
      return;
    }
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.refresh(), delay);
  }

  private async refresh(): Promise<void> {
    this.timer = null;
    if (this.running || !this.deps.store.account) return;
    this.running = true;
    const generation = this.generation;
    try {
      const answer = await this.deps.api.proposed();
      if (generation !== this.generation) return;
      const present = new Set(answer.map((t) => t.id));
      for (const id of [...this.hidden]) if (!present.has(id)) this.hidden.delete(id);
      this.state.setState({
        list: answer.filter((t) => !this.hidden.has(t.id)),
        ready: true,
        error: "",
        syncedAt: new Date(),
      });
    } catch (error) {
      if (generation !== this.generation) return;
      this.state.setState({
        error: failureText(error, PROPOSED_FAILED_MESSAGE),
      });
    } finally {
      this.running = false;
      if (this.runAgain) {
        this.runAgain = false;
        this.request(0);
      }
    }
  }
}
