// Wires the desktop integration into the cabinet: the update dialog over every cabinet page and
// the profile page with the program's version.
import { lazySection, registerCabinetOverlay, registerCabinetScreens } from "../cabinet";
import { inDesktopShell } from "./bridge";
import { previewRequested } from "./preview";

// The update dialog opens only inside the shell (or for the browser's preview); only there is its
// chunk fetched, when the cabinet starts, and its checks begin once it has arrived.
const updates = lazySection(() => import("./UpdateDialog"));
registerCabinetOverlay(updates.overlay((m) => m.UpdateOverlay));
if (typeof location !== "undefined" && (inDesktopShell() || previewRequested(location.search)))
  void updates.load().catch(() => undefined);

registerCabinetScreens({
  "/cabinet/profile": lazySection(() => import("./ProfileScreen")).screen((m) => m.ProfileScreen),
});
