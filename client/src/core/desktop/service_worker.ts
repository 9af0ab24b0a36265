// The one door to service worker registration. Inside the desktop shell no service worker is
// registered (web push is not offered there; the page's own notifications go through the shell).
import { inDesktopShell } from "./bridge";

export function serviceWorkerAllowed(): boolean {
  return !inDesktopShell() && typeof navigator !== "undefined" && "serviceWorker" in navigator;
}

/** Registers `script` outside the shell; null inside it or where service workers are missing. */
export async function registerServiceWorker(
  script: string,
  options?: RegistrationOptions,
): Promise<ServiceWorkerRegistration | null> {
  if (!serviceWorkerAllowed()) return null;
  return navigator.serviceWorker.register(script, options);
}
