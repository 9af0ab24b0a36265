// The cabinet modules' screens and company-wide overlays, registered with the shell by path.
// The shell (client/src/core/cabinet) never imports a module; each module adds its lines here,
// e.g. registerCabinetScreens({ "/cabinet/objects": ObjectList, "/cabinet/objects/view": ObjectPage }).
// Paths of the route table without a registered screen show a plain placeholder in their tab.
import { registerCabinetScreens } from "./core/cabinet";
import { TicketList, startTickets } from "./cabinet/tickets";

registerCabinetScreens({ "/cabinet/tickets": TicketList });

// Tickets queued offline go out from whichever cabinet screen is open.
if (typeof location !== "undefined" && location.pathname.startsWith("/cabinet")) startTickets();
