// The appearance document's public face for the messenger: the page's store and its readers.
export { appearanceModule, startAppearance, installAppearanceModule } from "./module";
export type { AppearanceModule } from "./module";
export { AppearanceStore, SAVE_FAILED, SEND_DELAY_MS } from "./store";
export type { AppearanceApi, AppearanceDeps, AppearanceState } from "./store";
export { MAX_DOCUMENT_BYTES, combinePatches, documentBytes, fitsDocument, mergeDocument, utf8Bytes } from "./merge";
export type { AppearanceDocument, AppearancePatch } from "./merge";
export {
  DEFAULT_FOLDERS,
  FOLDERS_TOO_LARGE,
  FOLDER_TITLE_MAX,
  MAX_FOLDERS,
  SUGGESTED_FOLDERS,
  TEXT_SIZES,
  foldersPatch,
  readFolder,
  readFolders,
  textSizePatch,
  textSizePx,
  textSizeStep,
} from "./readers";
export type { ChatFolder, FolderChatType } from "./readers";
export { DevicePrefsStore, pressSends } from "./device";
export type { DevicePrefs, SendKey } from "./device";
export { switchPatch } from "./themeControl";
export { themeFor } from "./theme";
export type { Theme } from "./theme";
export {
  useAppearanceDocument,
  useChatFolders,
  useSendKey,
  useTextSizePx,
  useTextSizeStep,
  useWallpaperBlur,
} from "./hooks";
