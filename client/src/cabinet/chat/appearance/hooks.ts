// Screen bindings of the page's appearance store and device preferences.
import { useMemo } from "react";
import { useStore } from "../../../core/store";
import type { SendKey } from "./device";
import type { AppearanceDocument } from "./merge";
import { startAppearance } from "./module";
import { readFolders, textSizePx, textSizeStep, type ChatFolder } from "./readers";

export function useAppearanceDocument(): AppearanceDocument {
  return useStore(startAppearance().store.state, (state) => state.document);
}

export function useTextSizeStep(): number {
  return textSizeStep(useAppearanceDocument());
}

export function useTextSizePx(): number {
  return textSizePx(useAppearanceDocument());
}

export function useChatFolders(): ChatFolder[] {
  const document = useAppearanceDocument();
  return useMemo(() => readFolders(document), [document]);
}

export function useSendKey(): SendKey {
  return useStore(startAppearance().device.state, (state) => state.sendKey);
}

export function useWallpaperBlur(): boolean {
  return useStore(startAppearance().device.state, (state) => state.wallpaperBlur);
}
