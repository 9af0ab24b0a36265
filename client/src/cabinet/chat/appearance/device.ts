// The messenger's preferences that stay on this device: the send key and the wallpaper blur.
// Other tabs follow through storage events.
import { DEVICE_KEYS } from "../../../core/cache";
import { ObservableStore } from "../../../core/store";

/** "mod-enter": only Ctrl or ⌘ with Enter sends; "enter": Enter without Shift sends (and Ctrl/⌘ + Enter). */
export type SendKey = "enter" | "mod-enter";

export interface DevicePrefs {
  sendKey: SendKey;
  wallpaperBlur: boolean;
}

type Storage = Pick<globalThis.Storage, "getItem" | "setItem" | "removeItem">;

function local(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function read(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export class DevicePrefsStore {
  readonly state: ObservableStore<DevicePrefs>;
  private readonly storage: () => Storage | null;

  constructor(storage: () => Storage | null = local) {
    this.storage = storage;
    this.state = new ObservableStore<DevicePrefs>(this.readAll());
  }

  /** Follows changes made in other tabs; returns the function that stops it. */
  listen(target: Pick<Window, "addEventListener" | "removeEventListener"> | undefined = globalThis.window): () => void {
    if (!target) return () => undefined;
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === DEVICE_KEYS.chat.sendKey || event.key === DEVICE_KEYS.chat.wallpaperBlur)
        this.refresh();
    };
    target.addEventListener("storage", onStorage as EventListener);
    return () => target.removeEventListener("storage", onStorage as EventListener);
  }

  sendKey(): SendKey {
    return this.state.getState().sendKey;
  }

  /** Choosing "enter" (the default) removes the key. */
  setSendKey(value: SendKey): void {
    this.write(DEVICE_KEYS.chat.sendKey, value === "mod-enter" ? "mod-enter" : null);
  }

  setWallpaperBlur(on: boolean): void {
    this.write(DEVICE_KEYS.chat.wallpaperBlur, on ? "1" : null);
  }

  refresh(): void {
    const next = this.readAll();
    const now = this.state.getState();
    if (next.sendKey !== now.sendKey || next.wallpaperBlur !== now.wallpaperBlur) this.state.setState(next);
  }

  private readAll(): DevicePrefs {
    const storage = this.storage();
    const blur = read(storage, DEVICE_KEYS.chat.wallpaperBlur);
    return {
      sendKey: read(storage, DEVICE_KEYS.chat.sendKey) === "mod-enter" ? "mod-enter" : "enter",
      wallpaperBlur: blur === "1" || blur === "true",
    };
  }

  private write(key: string, value: string | null): void {
    const storage = this.storage();
    try {
      if (value === null) storage?.removeItem(key);
      else storage?.setItem(key, value);
    } catch {
      // a refused storage keeps nothing; the default stays
    }
    this.refresh();
  }
}

/** Whether a key press sends the message under the chosen send key. */
export function pressSends(
  sendKey: SendKey,
  event: { key: string; shiftKey: boolean; ctrlKey: boolean; metaKey: boolean },
): boolean {
  if (event.key !== "Enter") return false;
  const mod = event.ctrlKey || event.metaKey;
  if (sendKey === "mod-enter") return mod;
  return mod || !event.shiftKey;
}
