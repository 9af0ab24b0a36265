import { ObservableStore } from "../store/observable_store";

export const DEFERRED_DELAY_MS = 5_000;
export const UNDO_LABEL = "Отменить";

export interface DeferredActionInput {
  /** The notice text, e.g. "Удалено: 3". */
  message: string;
  /** Runs the action for real. Its failure is the caller's to show (it brings the items back). */
  commit: () => void | Promise<void>;
  /** Brings the hidden items back. */
  cancel?: () => void;
  delayMs?: number;
}

export interface PendingAction {
  id: number;
  message: string;
}

export interface DeferredState {
  pending: PendingAction | null;
}

interface Entry extends PendingAction {
  commit: () => void | Promise<void>;
  cancel?: () => void;
  timer: ReturnType<typeof setTimeout>;
}

/**
 * The deferred-action notice of destructive list actions: one pending action at a time; the
 * caller hides the items at once; the action commits after its delay, when another one starts,
 * or when the screen closes (flush); "Отменить" cancels it.
 */
export class DeferredActions {
  readonly state = new ObservableStore<DeferredState>({ pending: null });
  private current: Entry | null = null;
  private nextId = 1;

  /** Starts a deferred action, committing the pending one first. Returns its id. */
  start(input: DeferredActionInput): number {
    this.flush();
    const id = this.nextId++;
    const entry: Entry = {
      id,
      message: input.message,
      commit: input.commit,
      cancel: input.cancel,
      timer: setTimeout(() => this.commitEntry(entry), input.delayMs ?? DEFERRED_DELAY_MS),
    };
    this.current = entry;
    this.state.setState({ pending: { id, message: input.message } });
    return id;
  }

  /** "Отменить": drops the pending action (only the one with this id, when given). */
  cancel(id?: number): boolean {
    const entry = this.current;
    if (!entry || (id !== undefined && entry.id !== id)) return false;
    clearTimeout(entry.timer);
    this.current = null;
    this.state.setState({ pending: null });
    entry.cancel?.();
    return true;
  }

  /** Commits the pending action at once (another action starts, the screen closes). */
  flush(): void {
    if (this.current) this.commitEntry(this.current);
  }

  private commitEntry(entry: Entry): void {
    if (this.current !== entry) return;
    clearTimeout(entry.timer);
    this.current = null;
    this.state.setState({ pending: null });
    void Promise.resolve()
      .then(entry.commit)
      .catch(() => undefined);
  }
}
