// The cabinet modules' screens and company-wide overlays, registered with the shell by path.
// The shell (client/src/core/cabinet) never imports a module; each module adds its lines here.
// A module's screens load on demand: `lazySection(() => import("./cabinet/<module>/section"))`
// names the chunk, and `section.screen(m => m.Screen)` gives the component to register. Only the
// registrations themselves (and tiny state such as the create dialog's) sit in the first chunk.
// Paths of the route table without a registered screen show a plain placeholder in their tab.
import { lazySection, registerCabinetOverlay, registerCabinetScreens, registerTicketDialog } from "./core/cabinet";
import "./core/desktop/register"; // update dialog overlay and the profile page
import { openCreateDialog } from "./cabinet/tickets/create/state";

const tickets = lazySection(() => import("./cabinet/tickets/section"));

// One screen for the three lists keeps hidden tickets and a pending delete across its tabs.
// The lists draw from the device copy under the remembered rights, so after a restart without
// network the cached tickets show before the rights can load.
const ticketLists = tickets.screen((m) => m.TicketLists);
registerCabinetScreens(
  {
    "/cabinet/tickets": ticketLists,
    "/cabinet/tickets/proposed": ticketLists,
    "/cabinet/tickets/history": ticketLists,
  },
  { fromHint: true },
);
registerCabinetScreens({ "/cabinet/tickets/create": tickets.screen((m) => m.CreateTicketPage) });
registerCabinetScreens({ "/cabinet/tickets/view": tickets.screen((m) => m.TicketPage) });
registerCabinetOverlay(tickets.overlay((m) => m.CreateTicketDialog));
// The dialog opens once its chunk is here; when it cannot load, the create page opens in a tab,
// which shows the failure with "Повторить".
registerTicketDialog(() => tickets.load().then(() => openCreateDialog()));

// Tickets queued offline go out from whichever cabinet screen is open.
if (typeof location !== "undefined" && location.pathname.startsWith("/cabinet")) {
  void import("./cabinet/tickets/module").then((m) => m.startTickets());
}
