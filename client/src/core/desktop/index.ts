// Desktop integration: the shell bridge, the update offer and dialog, the program's version, the
// call signal the update waits for, and the service worker rule.
export { inDesktopShell, shellBridge, pageDesktopServices, desktopServices } from "./bridge";
export type { ShellBridge, DesktopServices, UpdateOffer, UpdaterEvent } from "./bridge";
export { callActivity, setCallInProgress } from "./call_activity";
export { UpdateController, CHECK_INTERVAL_MS } from "./update_controller";
export type { UpdateDialogState, UpdateStatus, UpdaterPort } from "./update_controller";
export { UpdateDialog, UpdateOverlay, previewRequested } from "./UpdateDialog";
export { AppVersionLine, useAppVersion, loadAppVersion } from "./app_version";
export { ProfileScreen } from "./ProfileScreen";
export { registerServiceWorker, serviceWorkerAllowed } from "./service_worker";
