// Where the list keeps what the user's appearance document holds (folders, theme, text size,
// send key). Until the document is on this page, the values live in memory for the page.
import { ObservableStore } from "../../../core/store";
import { readFolders, type ChatFolder } from "./folders";

export type ThemeChoice = "system" | "light" | "dark";
export type TextSize = "small" | "medium" | "large";
export type SendKey = "enter" | "ctrl-enter";

export interface ListSettingsState {
  folders: ChatFolder[];
  theme: ThemeChoice;
  textSize: TextSize;
  sendKey: SendKey;
}

export interface ListSettings {
  state: ObservableStore<ListSettingsState>;
  saveFolders(folders: ChatFolder[]): Promise<void>;
  set(patch: Partial<Omit<ListSettingsState, "folders">>): Promise<void>;
}

export function memorySettings(): ListSettings {
  const state = new ObservableStore<ListSettingsState>({
    folders: readFolders(null),
    theme: "system",
    textSize: "medium",
    sendKey: "enter",
  });
  return {
    state,
    async saveFolders(folders) {
      state.setState({ folders: readFolders(folders) });
    },
    async set(patch) {
      state.setState(patch);
    },
  };
}

export const listSettings: ListSettings = memorySettings();

export const THEME_LABELS: Record<ThemeChoice, string> = { system: "Как в системе", light: "Светлая", dark: "Тёмная" };
export const TEXT_SIZE_LABELS: Record<TextSize, string> = { small: "Мелкий", medium: "Обычный", large: "Крупный" };
export const SEND_KEY_LABELS: Record<SendKey, string> = { enter: "Enter", "ctrl-enter": "Ctrl + Enter" };
