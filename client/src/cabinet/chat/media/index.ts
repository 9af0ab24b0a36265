// The chat media loader's public face for the chat screens.
export { MediaLoader } from "./loader";
export type { MediaLoaderDeps, MediaUse, PartAnswer, UseOptions } from "./loader";
export { KINDS, PART_SIZE, mediaKey, type MediaKind, type MediaState } from "./model";
export {
  clearMediaCaches,
  installMediaLoader,
  lookupMedia,
  mediaLoader,
  mediaStreamAddress,
  seedMedia,
  setMediaLockInUse,
  voicePlayer,
} from "./module";
export { useMediaFile } from "./use_media";
export type { UseMediaOptions, UseMediaResult } from "./use_media";
export { VoicePlayer, playedRate, rateLabel, SHOWN_RATES } from "./voice_player";
export type { VoiceItem, VoicePlayerState } from "./voice_player";
