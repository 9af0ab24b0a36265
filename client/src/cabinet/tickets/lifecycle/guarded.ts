// Changes made from the ticket page. A guarded change re-reads the ticket, computes the change
// on that fresh copy (re-checking the right), sends it with the copy's `updatedAt` as the
// concurrency token and merges the answer; accepting is a plain update. One runs at a time.
import { failureText } from "../../../core/api";
import type { TicketsApi } from "../api";
import type { Ticket } from "../model";
import type { TicketStore } from "../store";
import {
  ACCEPT_FAILED,
  ACTION_TEXTS,
  RefusedChange,
  acceptChange,
  computeChange,
  type ChangeInput,
  type GuardedAction,
  type Me,
} from "./rules";

export const WAIT_FOR_SAVE = "Дождитесь сохранения заявки.";
export const OTHER_TICKET_OPENED = "Открыта другая заявка. Изменения не отправлены.";

export interface TicketActionsDeps {
  api: Pick<TicketsApi, "get" | "update">;
  store: Pick<TicketStore, "upsertFromServer" | "isLocal">;
}

/** The error's own message when it has one, else the action's fixed text. */
export function failureMessage(error: unknown, fallback: string): string {
  return failureText(error, fallback).trim() || fallback;
}

export class ActionFailed extends Error {}

export class TicketActions {
  private running = false;
  private openedId: string | null = null;

  constructor(private readonly deps: TicketActionsDeps) {}

  /** The page tells which ticket it shows; a change for another one is not sent. */
  open(id: string | null): void {
    this.openedId = id;
  }

  get busy(): boolean {
    return this.running;
  }

  async accept(ticket: Ticket, me: Me): Promise<Ticket> {
    if (this.running || this.deps.store.isLocal(ticket.id)) throw new ActionFailed(WAIT_FOR_SAVE);
    this.running = true;
    try {
      const answer = await this.deps.api.update(ticket.id, acceptChange(me));
      this.deps.store.upsertFromServer(answer);
      return answer;
    } catch (error) {
      throw new ActionFailed(failureMessage(error, ACCEPT_FAILED));
    } finally {
      this.running = false;
    }
  }

  /** Resolves with the server's copy; fails with a text ready to show. */
  async run(action: GuardedAction, id: string, me: Me, input: ChangeInput = {}): Promise<Ticket> {
    if (this.running || this.deps.store.isLocal(id)) throw new ActionFailed(WAIT_FOR_SAVE);
    const texts = ACTION_TEXTS[action];
    const fallback = texts.failure ?? "Не удалось сохранить изменения.";
    this.running = true;
    try {
      let fresh: Ticket;
      try {
        fresh = await this.deps.api.get(id);
      } catch (error) {
        throw new ActionFailed(failureMessage(error, fallback));
      }
      let change: Record<string, unknown>;
      try {
        change = computeChange(action, fresh, me, input);
      } catch (error) {
        if (error instanceof RefusedChange) throw new ActionFailed(error.message);
        throw error;
      }
      if (this.openedId !== null && this.openedId !== id) throw new ActionFailed(OTHER_TICKET_OPENED);
      let answer: Ticket;
      try {
        answer = await this.deps.api.update(id, { ...change, expectedUpdatedAt: fresh.updatedAt });
      } catch (error) {
        throw new ActionFailed(failureMessage(error, fallback));
      }
      this.deps.store.upsertFromServer(answer);
      return answer;
    } finally {
      this.running = false;
    }
  }
}
