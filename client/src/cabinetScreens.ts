// The cabinet modules' screens and company-wide overlays, registered with the shell by path.
// The shell (client/src/core/cabinet) never imports a module; each module adds its lines here,
// e.g. registerCabinetScreens({ "/cabinet/objects": ObjectList, "/cabinet/objects/view": ObjectPage }).
// Paths of the route table without a registered screen show a plain placeholder in their tab.
import { registerCabinetOverlay, registerCabinetScreens, registerTicketDialog } from "./core/cabinet";
import "./core/desktop/register"; // update dialog overlay and the profile page
import { startTickets } from "./cabinet/tickets";
import { TicketLists } from "./cabinet/tickets/lists";
import { CreateTicketDialog, CreateTicketPage, openCreateDialog } from "./cabinet/tickets/create";
import { TicketPage } from "./cabinet/tickets/page";

// One screen for the three lists keeps hidden tickets and a pending delete across its tabs.
// The lists draw from the device copy under the remembered rights, so after a restart without
// network the cached tickets show before the rights can load.
registerCabinetScreens(
  {
    "/cabinet/tickets": TicketLists,
    "/cabinet/tickets/proposed": TicketLists,
    "/cabinet/tickets/history": TicketLists,
  },
  { fromHint: true },
);
registerCabinetScreens({ "/cabinet/tickets/create": CreateTicketPage });
registerCabinetOverlay(CreateTicketDialog);
registerTicketDialog(() => openCreateDialog());
registerCabinetScreens({ "/cabinet/tickets/view": TicketPage });

// Tickets queued offline go out from whichever cabinet screen is open.
if (typeof location !== "undefined" && location.pathname.startsWith("/cabinet")) startTickets();
