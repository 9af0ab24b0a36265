import { beforeEach, describe, expect, it } from "vitest";
import { VoicePlayer, playedRate, rateLabel, type PlayerMedia, type VoiceItem } from "./voice_player";

function fakeMedia(): PlayerMedia & { played: string[] } {
  const media = {
    src: "",
    playbackRate: 1,
    volume: 1,
    played: [] as string[],
    onended: null as PlayerMedia["onended"],
    async play() {
      media.played.push(media.src);
    },
    pause() {},
  };
  return media;
}

beforeEach(() => localStorage.clear());

describe("voice player", () => {
  it.each([
    [1, 1, "1x"],
    [1.5, 1.4, "1,5x"],
    [2, 1.8, "2x"],
    [0.5, 0.66, "0,5x"],
    [0.75, 0.8, "0,75x"],
  ])("speed %s plays at %s and shows as %s", (shown, played, label) => {
    expect(playedRate(shown)).toBe(played);
    expect(rateLabel(shown)).toBe(label);
  });

  it("plays the playlist on, skipping what does not belong, and keeps its settings", async () => {
    const media = fakeMedia();
    const player = new VoicePlayer({ media: () => media, load: async (a) => `blob:${a}` });
    const items: VoiceItem[] = [
      { id: "1", address: "a", kind: "voice" },
      { id: "2", address: "b", kind: "voice", deleted: true },
      { id: "3", address: "c", kind: "round", viewOnce: true },
      { id: "4", address: "d", kind: "round" },
      { id: "5", address: "", kind: "voice" },
      { id: "6", address: "e", kind: "voice", pending: true },
    ];
    player.register("chat-1", items);
    player.setRate(2);
    player.setRateOn(true);
    player.setVolume(0.5);
    await player.play("1");
    expect(media.playbackRate).toBe(1.8);
    expect(player.hasNext()).toBe(true);
    media.onended?.(new Event("ended"));
    await Promise.resolve();
    await Promise.resolve();
    expect(media.played).toEqual(["blob:a", "blob:d"]);
    expect(player.hasNext()).toBe(false);
    expect(JSON.parse(localStorage.getItem("orvex-voice-player") ?? "{}")).toEqual({
      rate: 2,
      rateOn: true,
      volume: 0.5,
    });
    const again = new VoicePlayer({ media: fakeMedia, load: async (a) => a });
    expect(again.state.getState()).toMatchObject({ rate: 2, rateOn: true, volume: 0.5 });
  });
});
