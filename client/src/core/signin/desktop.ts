import { PUBLIC_SITE_HOST } from "../config";

/** Inside the desktop shell its bridge object sits on the window. */
export function inDesktopShell(): boolean {
  return typeof window !== "undefined" && (window as unknown as { orvexShell?: unknown }).orvexShell != null;
}

export const publicSiteOrigin = (): string => `https://${PUBLIC_SITE_HOST}`;
