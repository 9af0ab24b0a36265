// The page's one media loader over the real core, and a way for tests to put their own in.
import { AccountStore } from "../../../core/accounts";
import { MediaLoader } from "./loader";
import { coreMediaDeps, mediaPartsOn, wireRetries } from "./platform";
import { VoicePlayer } from "./voice_player";
import { browserStreamEnv, startStreaming, streamAddress } from "./stream";

let current: MediaLoader | null = null;

/** The page's loader; the first call wires retries, sign-out and (parts on) streaming. */
export function mediaLoader(): MediaLoader {
  if (!current) {
    current = new MediaLoader(coreMediaDeps());
    const loader = current;
    wireRetries(loader);
    AccountStore.onSignOut((_sessions, noneRemain) => (noneRemain ? loader.clearAll() : undefined));
    void startStreaming(loader, mediaPartsOn);
    const page = globalThis as { __ORVEX_E2E__?: unknown; orvexMediaLoader?: MediaLoader };
    if (page.__ORVEX_E2E__ === true) page.orvexMediaLoader = loader;
  }
  return current;
}

/** For tests: install a loader built over fakes (or drop it with null). */
export function installMediaLoader(loader: MediaLoader | null): void {
  current = loader;
}

/** The local object URL of an address that is already loaded, else null. */
export function lookupMedia(address: string): string | null {
  return mediaLoader().lookup(address);
}

/** Puts a file the user just sent under its address (done, pinned, on disk); its object URL. */
export function seedMedia(address: string, blob: Blob, kind: "media" | "avatar" = "media"): string {
  return mediaLoader().seed(address, blob, kind);
}

/** Signing out of every account: every chat media cache. */
export function clearMediaCaches(): Promise<void> {
  return mediaLoader().clearAll();
}

/** While the app lock is in use, chat media stays off the disk. */
export function setMediaLockInUse(on: boolean): void {
  mediaLoader().setLockInUse(on);
}

/** The address a video element plays (through the stream worker when it can). */
export function mediaStreamAddress(address: string): string {
  return streamAddress(address, browserStreamEnv(mediaPartsOn));
}

let player: VoicePlayer | null = null;

/** The page's voice and round-video player. */
export function voicePlayer(): VoicePlayer {
  if (!player) {
    let held: (() => void) | null = null;
    player = new VoicePlayer({
      media: () => new Audio(),
      load: (address) => {
        const next = mediaLoader().fetchNow(address);
        held?.();
        held = next.release;
        return next.url;
      },
    });
  }
  return player;
}
