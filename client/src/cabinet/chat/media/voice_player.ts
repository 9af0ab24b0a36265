// The page's one voice and round-video player: a chat registers its playlist, playback goes on
// with the next message, and the chosen speed, whether it is on, and the volume are kept in
// "orvex-voice-player".
import { DEVICE_KEYS, readJson, writeJson } from "../../../core/cache";
import { ObservableStore } from "../../../core/store";

/** Speeds as shown and as played: 1x, 1,5x and 2x play a little slower than they say. */
export const PLAYED_RATE: Readonly<Record<string, number>> = { "0.5": 0.66, "0.75": 0.8, "1": 1, "1.5": 1.4, "2": 1.8 };
export const SHOWN_RATES = [1, 1.5, 2] as const;

export function playedRate(shown: number): number {
  return PLAYED_RATE[String(shown)] ?? shown;
}

/** "1x", "1,5x", "2x". */
export function rateLabel(shown: number): string {
  return `${String(shown).replace(".", ",")}x`;
}

export interface VoiceItem {
  id: string;
  /** The file's address (with the token, as the message gives it). */
  address: string;
  kind: "voice" | "round";
  deleted?: boolean;
  pending?: boolean;
  viewOnce?: boolean;
}

export interface VoicePlayerState {
  chatId: string | null;
  playlist: VoiceItem[];
  currentId: string | null;
  playing: boolean;
  rate: number;
  rateOn: boolean;
  volume: number;
}

export interface PlayerMedia {
  src: string;
  playbackRate: number;
  volume: number;
  play(): Promise<void>;
  pause(): void;
  onended: ((event: Event) => void) | null;
}

export interface VoicePlayerDeps {
  media: () => PlayerMedia;
  /** The local URL of the file (through the loader). */
  load: (address: string) => Promise<string>;
}

interface Stored {
  rate?: unknown;
  rateOn?: unknown;
  volume?: unknown;
}

function storedSettings(): Pick<VoicePlayerState, "rate" | "rateOn" | "volume"> {
  const value = (readJson(DEVICE_KEYS.chat.voicePlayer) ?? {}) as Stored;
  const rate = typeof value.rate === "number" && value.rate > 0 ? value.rate : 1.5;
  const volume = typeof value.volume === "number" && value.volume >= 0 && value.volume <= 1 ? value.volume : 1;
  return { rate, rateOn: value.rateOn === true, volume };
}

/** Messages that belong in the playlist: not deleted, not pending, with a file, not view-once. */
export function playable(items: VoiceItem[]): VoiceItem[] {
  return items.filter((item) => !item.deleted && !item.pending && !item.viewOnce && !!item.address);
}

export class VoicePlayer {
  readonly state: ObservableStore<VoicePlayerState>;
  private element: PlayerMedia | null = null;
  private generation = 0;

  constructor(private readonly deps: VoicePlayerDeps) {
    this.state = new ObservableStore<VoicePlayerState>({
      chatId: null,
      playlist: [],
      currentId: null,
      playing: false,
      ...storedSettings(),
    });
  }

  /** A chat's voice and round messages, in their order. */
  register(chatId: string, items: VoiceItem[]): void {
    this.state.setState({ chatId, playlist: playable(items) });
  }

  async play(id: string): Promise<void> {
    const item = this.state.getState().playlist.find((i) => i.id === id);
    if (!item) return;
    const generation = ++this.generation;
    this.state.setState({ currentId: id, playing: true });
    const url = await this.deps.load(item.address);
    if (generation !== this.generation) return;
    const media = this.media();
    media.src = url;
    this.apply(media);
    media.onended = () => void this.next();
    await media.play().catch(() => this.state.setState({ playing: false }));
  }

  pause(): void {
    this.generation++;
    this.element?.pause();
    this.state.setState({ playing: false });
  }

  async next(): Promise<void> {
    const item = this.neighbour(1);
    if (item) return this.play(item.id);
    this.state.setState({ playing: false, currentId: null });
  }

  async previous(): Promise<void> {
    const item = this.neighbour(-1);
    if (item) return this.play(item.id);
  }

  hasNext(): boolean {
    return this.neighbour(1) !== null;
  }

  hasPrevious(): boolean {
    return this.neighbour(-1) !== null;
  }

  setRate(rate: number): void {
    this.state.setState({ rate });
    this.save();
  }

  setRateOn(rateOn: boolean): void {
    this.state.setState({ rateOn });
    this.save();
  }

  setVolume(volume: number): void {
    this.state.setState({ volume: Math.min(1, Math.max(0, volume)) });
    this.save();
  }

  private neighbour(step: 1 | -1): VoiceItem | null {
    const { playlist, currentId } = this.state.getState();
    const at = playlist.findIndex((i) => i.id === currentId);
    if (at < 0) return null;
    return playlist[at + step] ?? null;
  }

  private media(): PlayerMedia {
    this.element ??= this.deps.media();
    return this.element;
  }

  private apply(media: PlayerMedia): void {
    const { rate, rateOn, volume } = this.state.getState();
    media.playbackRate = rateOn ? playedRate(rate) : 1;
    media.volume = volume;
  }

  private save(): void {
    const { rate, rateOn, volume } = this.state.getState();
    writeJson(DEVICE_KEYS.chat.voicePlayer, { rate, rateOn, volume });
    if (this.element) this.apply(this.element);
  }
}
