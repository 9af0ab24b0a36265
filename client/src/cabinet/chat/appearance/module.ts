// The page's appearance store, its device preferences and the theme control, built over the
// client core. The cabinet starts it when it opens, so the theme is right before the messenger
// is opened; the core's account menu gets the theme switch.
import { changeThemeWithTransition, registerThemeSwitch, setCabinetTheme } from "../../../core/ui";
import { DevicePrefsStore } from "./device";
import { corePlatform } from "./platform";
import { AppearanceStore } from "./store";
import { ThemeControl } from "./themeControl";

export interface AppearanceModule {
  store: AppearanceStore;
  device: DevicePrefsStore;
  theme: ThemeControl;
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemQuery(): MediaQueryList | null {
  try {
    return typeof matchMedia === "function" ? matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

function buildModule(): AppearanceModule {
  const store = new AppearanceStore(corePlatform());
  const device = new DevicePrefsStore();
  const theme = new ThemeControl({
    document: () => store.document,
    subscribe: (listener) => store.state.subscribe(listener),
    apply: (patch) => store.apply(patch),
    show: (value) => setCabinetTheme(value),
    transition: (change) => changeThemeWithTransition(change),
    now: () => new Date(),
    systemDark: () => systemQuery()?.matches === true,
    onSystemChange: (listener) => {
      const query = systemQuery();
      if (!query || typeof query.addEventListener !== "function") return () => undefined;
      query.addEventListener("change", listener);
      return () => query.removeEventListener("change", listener);
    },
  });
  return { store, device, theme };
}

let current: AppearanceModule | null = null;
let started = false;

/** The page's module (built on first use, not started). */
export function appearanceModule(): AppearanceModule {
  current ??= buildModule();
  return current;
}

/** Starts the store, the device preferences and the theme once per page. */
export function startAppearance(): AppearanceModule {
  const module = appearanceModule();
  if (!started) {
    started = true;
    module.store.start();
    module.device.listen();
    module.theme.start();
    registerThemeSwitch({ toggle: () => module.theme.toggle() });
    // The end-to-end flows read the store directly; the flag exists only in their pages.
    const page = globalThis as { __ORVEX_E2E__?: unknown; orvexAppearance?: AppearanceModule };
    if (page.__ORVEX_E2E__ === true) page.orvexAppearance = module;
  }
  return module;
}

/** For tests: install a module built over fakes (or drop it with null). */
export function installAppearanceModule(module: AppearanceModule | null): void {
  current = module;
  started = module !== null;
}
