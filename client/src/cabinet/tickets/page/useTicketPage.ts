// The ticket page's wiring: one controller per page over the page's ticket module, the shown
// copy (the store's when newer), the user and the rights (the remembered ones until they load).
import { useEffect, useMemo, useState } from "react";
import { uploadFile, type UploadAnswer } from "../../../core/api";
import { useAccount } from "../../../core/accounts";
import { capabilities } from "../../../core/cabinet";
import { drawingModules, drawingPerms } from "../../../core/cabinet/rights";
import { useStore } from "../../../core/store";
import { ticketsApi } from "../api";
import type { Me } from "../lifecycle";
import type { Ticket } from "../model";
import { ticketsModule } from "../module";
import { useLocalTicketState, useTicket } from "../views";
import { TicketPageController, newer } from "./controller";

/** The reference stored on the ticket: the file's key, which the report's photo rule reads. */
export function fileRef(answer: UploadAnswer): string {
  return String(answer.key ?? answer.fileKey ?? answer.url ?? "");
}

export function useTicketPage(id: string) {
  const { store, outbox } = ticketsModule();
  const [controller] = useState(
    () =>
      new TicketPageController({
        api: ticketsApi,
        store,
        upload: async (file) => fileRef(await uploadFile(file, "ticket")),
      }),
  );
  useEffect(() => controller.open(id), [controller, id]);
  const state = useStore(controller.state, (s) => s);
  const stored = useTicket(id || null);
  const local = useLocalTicketState(id || null);
  const caps = useStore(capabilities, (s) => s);
  const user = useAccount((s) => s.user);
  // Drawn under the remembered rights until the page's first capability answer.
  const perms = drawingPerms(caps);
  const modules = drawingModules(caps);
  const me: Me = useMemo(
    () => ({ id: user ? String(user.id) : null, name: (user?.name as string | null | undefined) ?? null, perms }),
    [user, perms],
  );
  // The state belongs to the shown id only once `open` ran for it.
  const current = state.id === id;
  const inOutbox = !!local;
  const ticket: Ticket | null = inOutbox ? (stored ?? null) : newer(current ? state.fetched : null, stored);
  return {
    controller,
    state,
    current,
    ticket,
    local,
    inOutbox,
    me,
    perms,
    modules,
    performerRoles: caps.performerRoleSlugs,
    outbox,
  };
}
