// Screens and company-wide overlays are registered by the page (the cabinet modules), so that
// the shell itself never imports a cabinet module.
import { createContext, useContext, type ComponentType } from "react";
import { ObservableStore } from "../store";
import { cabinetRouteFolders } from "./routeFolders";
import { cleanPath } from "./navigation";

/** Handed to every screen: its tab's address, whether its tab shows, and navigation. */
export interface WorkspaceContextValue {
  url: string;
  active: boolean;
  navigate: (address: string, replace?: boolean, fresh?: boolean) => void;
  /** The tab's id, for the leave hook (`useLeaveGuard`). */
  tabId?: string;
}

export const WorkspaceContext = createContext<WorkspaceContextValue>({
  url: "/cabinet/",
  active: true,
  navigate: () => undefined,
});

export function useWorkspace(): WorkspaceContextValue {
  return useContext(WorkspaceContext);
}

export type CabinetScreen = ComponentType<WorkspaceContextValue>;

const screens = new Map<string, CabinetScreen>();
// Screens that can draw from the device copy under the remembered rights before the rights load
// (after a restart without network the cached tickets still show).
const hintScreens = new Set<string>();
const overlays: ComponentType[] = [];
const knownPaths = new Set(cabinetRouteFolders.map((f) => "/" + f));

/**
 * Registers screens by path ("/cabinet/tickets"). Give several paths the same component to keep
 * one screen mounted while moving between them in a tab.
 */
export function registerCabinetScreens(map: Record<string, CabinetScreen>, options: { fromHint?: boolean } = {}): void {
  for (const [path, screen] of Object.entries(map)) {
    screens.set(cleanPath(path), screen);
    if (options.fromHint) hintScreens.add(cleanPath(path));
    else hintScreens.delete(cleanPath(path));
  }
}

/** Whether the screen at this address may show under the remembered rights before `ready`. */
export function drawsFromHint(address: string): boolean {
  return hintScreens.has(cleanPath(address));
}

// Window titles a module gives its screens ("Заявки — Кабинет"); others get the shell's own.
const windowTitles = new Map<string, string>();
export function registerWindowTitles(map: Record<string, string>): void {
  for (const [path, title] of Object.entries(map)) windowTitles.set(cleanPath(path), title);
}
export function windowTitleOf(address: string): string | null {
  return windowTitles.get(cleanPath(address)) ?? null;
}

/** Company-wide dialogs and panels drawn over the cabinet (ticket dialog, calls, updates). */
export function registerCabinetOverlay(overlay: ComponentType): void {
  if (!overlays.includes(overlay)) overlays.push(overlay);
}

export function cabinetOverlays(): readonly ComponentType[] {
  return overlays;
}

export type ScreenLookup = { kind: "screen"; screen: CabinetScreen } | { kind: "placeholder" } | { kind: "unknown" };

export function lookupScreen(address: string): ScreenLookup {
  const path = cleanPath(address);
  const screen = screens.get(path);
  if (screen) return { kind: "screen", screen };
  return knownPaths.has(path) ? { kind: "placeholder" } : { kind: "unknown" };
}

/**
 * Opens the ticket creation dialog when a module registered one; else (or when the opener fails,
 * for example its chunk did not load) the create page opens.
 */
type TicketDialogOpener = () => void | Promise<void>;
let ticketDialogOpener: TicketDialogOpener | null = null;
export function registerTicketDialog(open: TicketDialogOpener): void {
  ticketDialogOpener = open;
}
export function ticketDialog(): TicketDialogOpener | null {
  return ticketDialogOpener;
}

/** Dialog coordination: the application update dialog waits while the legal documents one shows. */
export const cabinetDialogs = new ObservableStore<{ legalShown: boolean }>({ legalShown: false });
