// Reviewing proposed tickets: "Принять" (after choosing an object when the ticket has none) and
// "Отклонить" with the undo notice. A rejected ticket stays in its place while the undo runs.
// The object choice's dialog is AcceptDialog.tsx, fetched when it first opens.
import { useCallback, useState } from "react";
import { failureText } from "../../../core/api";
import type { DeferredActions } from "../../../core/format";
import { Button, useNotices } from "../../../core/ui";
// The register's API and record only: the rest of its public face (stores, forms) is not needed
// for the first draw of the lists.
import { objectsApi } from "../../objects/api";
import type { ServiceObject } from "../../objects/model";
import { ticketsApi } from "../api";
import { lifecycleApi } from "../lifecycle";
import type { Ticket } from "../model";
import type { ProposedQueue } from "../proposed";
import type { TicketStore } from "../store";

export const ACCEPTED = "Заявка принята";
export const ACCEPT_FAILED = "Не удалось принять заявку. Повторите принятие";
export const REJECT_FAILED = "Не удалось отклонить заявку.";
export const ASSIGN_OBJECT_FAILED = "Не удалось назначить объект.";
export const OBJECTS_FAILED = "Не удалось загрузить объекты. Повторите загрузку";

export interface ReviewDeps {
  deferred: DeferredActions;
  proposed: ProposedQueue;
  store: TicketStore;
  notices: ReturnType<typeof useNotices>;
  flushFirst: () => void;
  /** A failure of the deferred rejection: it shows until the user dismisses it. */
  onFailure: (text: string) => void;
}

interface Choice {
  ticket: Ticket;
  objects: ServiceObject[] | null;
  loadFailed: boolean;
  objectId: string | null;
  saving: boolean;
  error: string;
}

const messageOf = failureText;

export function useProposedReview(deps: ReviewDeps) {
  const { deferred, proposed, store, notices, onFailure } = deps;
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());
  const [choice, setChoice] = useState<Choice | null>(null);

  const setHiddenId = useCallback((id: string, on: boolean) => {
    setHidden((h) => {
      const next = new Set(h);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);

  const approve = useCallback(
    async (ticket: Ticket) => {
      proposed.hide([ticket.id]);
      try {
        await lifecycleApi.quickAction(ticket.id, "approve");
      } catch (error) {
        proposed.unhide(ticket);
        notices.message.error(messageOf(error, ACCEPT_FAILED));
        return;
      }
      store.requestSync(0);
      notices.message.success(ACCEPTED);
    },
    [proposed, store, notices],
  );

  const loadObjects = useCallback((ticket: Ticket) => {
    setChoice({ ticket, objects: null, loadFailed: false, objectId: null, saving: false, error: "" });
    objectsApi.list().then(
      (objects) => setChoice((c) => (c && c.ticket.id === ticket.id ? { ...c, objects } : c)),
      () => setChoice((c) => (c && c.ticket.id === ticket.id ? { ...c, loadFailed: true } : c)),
    );
  }, []);

  const accept = useCallback(
    (ticket: Ticket) => {
      if (!ticket.objectId) loadObjects(ticket);
      else void approve(ticket);
    },
    [approve, loadObjects],
  );

  const confirmObject = useCallback(async () => {
    if (!choice || !choice.objectId) return;
    const object = choice.objects?.find((o) => o.id === choice.objectId);
    if (!object) return;
    setChoice({ ...choice, saving: true, error: "" });
    try {
      await ticketsApi.update(choice.ticket.id, { objectId: object.id, objectName: object.title });
    } catch {
      setChoice((c) => (c ? { ...c, saving: false, error: ASSIGN_OBJECT_FAILED } : c));
      return;
    }
    const ticket = { ...choice.ticket, objectId: object.id, objectName: object.title };
    setChoice(null);
    await approve(ticket);
  }, [choice, approve]);

  const reject = useCallback(
    (ticket: Ticket) => {
      deferred.flush();
      setHiddenId(ticket.id, true);
      deferred.start({
        message: `Заявка №${ticket.shortId} отклонена`,
        cancel: () => setHiddenId(ticket.id, false),
        commit: async () => {
          proposed.hide([ticket.id]);
          setHiddenId(ticket.id, false);
          try {
            await lifecycleApi.quickAction(ticket.id, "reject");
          } catch {
            proposed.unhide(ticket);
            onFailure(REJECT_FAILED);
          }
        },
      });
    },
    [deferred, proposed, onFailure, setHiddenId],
  );

  const buttons = (ticket: Ticket) => (
    <span className="ticket-card__review">
      <Button size="small" onClick={() => reject(ticket)}>
        Отклонить
      </Button>
      <Button size="small" type="primary" onClick={() => accept(ticket)}>
        Принять
      </Button>
    </span>
  );

  return { hidden, buttons, choice, setChoice, confirmObject, retryObjects: loadObjects };
}
