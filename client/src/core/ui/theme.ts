// The cabinet's colour theme. The kit's provider and the page's root element follow it; the
// module that owns the user's appearance settings sets it (the core never decides it itself).
import { flushSync } from "react-dom";
import { DEVICE_KEYS, readText, writeText } from "../cache";
import { ObservableStore, useStore } from "../store";

export type CabinetTheme = "light" | "dark";

export interface ThemeState {
  theme: CabinetTheme;
}

export const cabinetTheme = new ObservableStore<ThemeState>({ theme: "light" });

/**
 * Sets the theme at once; the root element's `data-theme` and `color-scheme` follow. The device
 * remembers it, so the next cabinet page starts in it before its settings have loaded.
 */
export function setCabinetTheme(theme: CabinetTheme): void {
  if (cabinetTheme.getState().theme !== theme) cabinetTheme.setState({ theme });
  markRoot(theme);
  if (readText(DEVICE_KEYS.cabinet.theme) !== theme) writeText(DEVICE_KEYS.cabinet.theme, theme);
}

/** The theme this device showed last (the cabinet starts in it). */
export function restoreCabinetTheme(): void {
  const last = readText(DEVICE_KEYS.cabinet.theme);
  if (last === "dark" || last === "light") setCabinetTheme(last);
}

export function useCabinetTheme(): CabinetTheme {
  return useStore(cabinetTheme, (state) => state.theme);
}

function markRoot(theme: CabinetTheme): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  if (root.dataset.theme !== theme) root.dataset.theme = theme;
  root.style.colorScheme = theme;
}

type TransitionDocument = Document & { startViewTransition?: (update: () => void) => unknown };

/**
 * Whether a theme change may animate: the browser has view transitions (the desktop shell's
 * engine has none) and the user does not ask for reduced motion.
 */
export function themeTransitionAvailable(): boolean {
  if (typeof document === "undefined") return false;
  if (typeof (document as TransitionDocument).startViewTransition !== "function") return false;
  try {
    return !globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return true;
  }
}

/**
 * Runs `change` (which sets the theme) inside a view transition where one is available, else
 * plainly. Inside the transition the change is drawn at once, so the new look is what it captures.
 */
export function changeThemeWithTransition(change: () => void): void {
  if (!themeTransitionAvailable()) {
    change();
    return;
  }
  try {
    (document as TransitionDocument).startViewTransition!(() => flushSync(change));
  } catch {
    change();
  }
}

/** A switch the owner of the settings offers (null until it is there); the account menu draws it. */
export interface ThemeSwitch {
  toggle(): void;
}

export const themeSwitch = new ObservableStore<{ current: ThemeSwitch | null }>({ current: null });

export function registerThemeSwitch(value: ThemeSwitch | null): void {
  themeSwitch.setState({ current: value });
}
