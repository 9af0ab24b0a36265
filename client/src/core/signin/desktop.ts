import { PUBLIC_SITE_HOST } from "../config";

export { inDesktopShell } from "../desktop/bridge";

export const publicSiteOrigin = (): string => `https://${PUBLIC_SITE_HOST}`;
