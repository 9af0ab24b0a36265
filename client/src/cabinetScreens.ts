// The cabinet modules' screens and company-wide overlays, registered with the shell by path.
// The shell (client/src/core/cabinet) never imports a module; each module adds its lines here.
// A module's screens load on demand: `lazySection(() => import("./cabinet/<module>/section"))`
// names the chunk, and `section.screen(m => m.Screen)` gives the component to register. Only the
// registrations themselves (and tiny state such as the create dialog's) sit in the first chunk.
// Paths of the route table without a registered screen show a plain placeholder in their tab.
import {
  lazySection,
  registerCabinetOverlay,
  registerCabinetScreens,
  registerTicketDialog,
  registerWindowTitles,
} from "./core/cabinet";
import "./core/desktop/register"; // update dialog overlay and the profile page
import "./core/privacy/register"; // the privacy page's identity links
import { createElement, lazy } from "react";
import { closeCreateDialog, createDialog, openCreateDialog } from "./cabinet/tickets/create/state";
import { registerLiftCardSection, registerLiftCardTab } from "./cabinet/objects/slots";

const ticketLists = lazySection(() => import("./cabinet/tickets/section"));
const ticketPage = lazySection(() => import("./cabinet/tickets/page/section"));
const ticketCreate = lazySection(() => import("./cabinet/tickets/create/section"));
const objectScreens = lazySection(() => import("./cabinet/objects/section"));

// One screen for the three lists keeps hidden tickets and a pending delete across its tabs.
// The lists draw from the device copy under the remembered rights, so after a restart without
// network the cached tickets show before the rights can load.
const lists = ticketLists.screen((m) => m.TicketLists);
registerCabinetScreens(
  {
    "/cabinet/tickets": lists,
    "/cabinet/tickets/proposed": lists,
    "/cabinet/tickets/history": lists,
  },
  { fromHint: true },
);
// The ticket page and the create page draw under the remembered rights too, so a queued or
// cached ticket can be seen (and one created) after a restart without network.
registerCabinetScreens(
  {
    "/cabinet/tickets/create": ticketCreate.screen((m) => m.CreateTicketPage),
    "/cabinet/tickets/view": ticketPage.screen((m) => m.TicketPage),
  },
  { fromHint: true },
);
registerCabinetOverlay(ticketCreate.overlay((m) => m.CreateTicketDialog));
registerWindowTitles({
  "/cabinet/tickets": "Заявки — Кабинет",
  "/cabinet/tickets/history": "История заявок — Кабинет",
  "/cabinet/tickets/proposed": "Предложенные заявки — Кабинет",
});
registerCabinetScreens({
  "/cabinet/objects": objectScreens.screen((m) => m.ObjectCatalog),
  "/cabinet/objects/view": objectScreens.screen((m) => m.ObjectCardPage),
  "/cabinet/objects/lift": objectScreens.screen((m) => m.LiftCardPage),
  "/cabinet/objects/lifts": objectScreens.screen((m) => m.LiftsPage),
});
registerCabinetScreens({
  "/cabinet/admin/objects": objectScreens.screen((m) => m.ObjectsWorkspace),
  "/cabinet/company/districts": objectScreens.screen((m) => m.DistrictsPage),
});
registerWindowTitles({
  "/cabinet/admin/objects": "Объекты — Администрирование",
  "/cabinet/company/districts": "Районы — Кабинет",
});
// The lifts page puts its object's title in once the object is known.
registerWindowTitles({ "/cabinet/objects": "Объекты — Кабинет", "/cabinet/objects/lifts": "Лифты — Кабинет" });
// The sidebar's dialog opens once its chunk is here; when it cannot load, the create page opens
// in a tab, which shows the failure with "Повторить". A list's button opens the dialog directly:
// its chunk is fetched then, and a failed fetch closes it again so the next press tries anew.
registerTicketDialog(() => ticketCreate.load().then(() => openCreateDialog()));
createDialog.subscribe(() => {
  if (createDialog.getState().open) void ticketCreate.load().catch(() => closeCreateDialog());
});

// Tickets queued offline go out from whichever cabinet screen is open.
if (typeof location !== "undefined" && location.pathname.startsWith("/cabinet")) {
  void import("./cabinet/tickets/module").then((m) => m.startTickets());
}
// The user's appearance (the night theme) applies from the cabinet's start, before the
// messenger is opened.
if (typeof location !== "undefined" && location.pathname.startsWith("/cabinet")) {
  void import("./cabinet/chat/appearance/module").then((m) => m.startAppearance());
}

// The maintenance plan's setup answers both of its addresses; its chunk loads when first drawn.
const maintenance = lazySection(() => import("./cabinet/maintenance/section"));
const maintenanceSetup = maintenance.screen((m) => m.SetupScreen);
registerCabinetScreens({ "/cabinet/work/setup": maintenanceSetup, "/cabinet/journals/setup": maintenanceSetup });
const planBoard = maintenance.screen((m) => m.PlanBoard);
registerCabinetScreens({ "/cabinet/work/plan": planBoard, "/cabinet/maintenance/plan": planBoard });
registerCabinetScreens({ "/cabinet/work": maintenance.screen((m) => m.WorkScreen) });
registerCabinetScreens({
  "/cabinet/journals": maintenance.screen((m) => m.JournalsHub),
  "/cabinet/journals/tickets": maintenance.screen((m) => m.TicketsJournal),
});
// The lift card's "Обслуживание" section comes from the maintenance chunk when a card draws it.
registerLiftCardSection({
  perm: "maintenance.view",
  Component: lazy(() =>
    maintenance.load().then((m) => ({
      default: (props: { objectId: string; lift: { id: string } }) =>
        createElement(m.LiftServiceBlock, { objectId: props.objectId, liftId: props.lift.id }),
    })),
  ),
});

// Periodic inspections: the work list, its journal variant, the inspection screen (the journal's
// view address forwards there) and the lift card's "Осмотры" tab, in a chunk of their own.
const inspections = lazySection(() => import("./cabinet/maintenance/inspections/section"));
registerCabinetScreens({
  "/cabinet/work/inspections": inspections.screen((m) => m.InspectionList),
  "/cabinet/journals/inspections": inspections.screen((m) => m.InspectionJournal),
  "/cabinet/work/inspections/view": inspections.screen((m) => m.InspectionScreen),
  "/cabinet/journals/inspections/view": inspections.screen((m) => m.InspectionJournalForward),
});
registerWindowTitles({
  "/cabinet/work/inspections": "Периодический осмотр — Кабинет",
  "/cabinet/journals/inspections": "Журнал осмотров — Кабинет",
});
registerLiftCardTab({
  key: "inspections",
  label: "Осмотры",
  perm: "inspection.view",
  Component: lazy(() =>
    inspections.load().then((m) => ({
      default: (props: { objectId: string; lift: { id: string } }) =>
        createElement(m.LiftInspections, { objectId: props.objectId, liftId: props.lift.id }),
    })),
  ),
});

// Machine-room keys: the working list and the journal share one screen; the issue page and the
// journal's forward to it. Their own chunk, loaded when first drawn.
const keyScreens = lazySection(() => import("./cabinet/maintenance/keys/section"));
const keyList = keyScreens.screen((m) => m.KeysList);
registerCabinetScreens({
  "/cabinet/keys": keyList,
  "/cabinet/journals/keys": keyList,
  "/cabinet/keys/view": keyScreens.screen((m) => m.KeyIssuePage),
  "/cabinet/journals/keys/view": keyScreens.screen((m) => m.KeyIssueForward),
});
registerWindowTitles({
  "/cabinet/keys": "Ключи и доступ — Кабинет",
  "/cabinet/journals/keys": "Журнал выдачи ключей — Кабинет",
  "/cabinet/keys/view": "Выдача ключей — Кабинет",
});

// The end-to-end flows and the benchmark drive the chat media loader through its test hooks;
// the flag exists only in their pages, so other pages never fetch that chunk.
if ((globalThis as { __ORVEX_E2E__?: unknown }).__ORVEX_E2E__ === true) {
  void import("./cabinet/chat/media/e2e_hook").then((m) => m.exposeMediaForTests());
}
// The messenger's chat list, in the messenger's own panel.
const chatList = lazySection(() => import("./cabinet/chat/section"));
// It draws under the remembered rights, so the cached list shows after a restart without network.
registerCabinetScreens({ "/cabinet/chat": chatList.screen((m) => m.ChatListScreen) }, { fromHint: true });
registerWindowTitles({ "/cabinet/chat": "Orvex Chat — Мессенджер" });
