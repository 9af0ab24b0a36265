import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ObjectMediaQueue, posterName, posterSecond, type VideoProbe } from "./media";
import { deferred, installFakeApi, type FakeApi } from "../../core/testing/fake_http";
import { anObject } from "./testing/records";
import type { ObjectUpdateBody } from "./api";

const file = (name: string) => new File(["x"], name);

describe("video poster", () => {
  it.each([
    [undefined, 0],
    [50, 0],
    [600, 0.5],
    [20000, 1],
  ])("a %s ms video gets its still at %s s", (durationMs, second) => {
    expect(posterSecond(durationMs)).toBeCloseTo(second);
  });

  it("is named after the file", () => {
    expect(posterName("двор.mov")).toBe("двор-poster.jpg");
    expect(posterName("clip")).toBe("clip-poster.jpg");
  });
});

describe("ObjectMediaQueue", () => {
  let api: FakeApi;
  let uploads: string[];
  beforeEach(() => {
    api = installFakeApi();
    uploads = [];
    // The server echoes the media it was given, so each answer becomes the next base.
    api.on("PATCH /objects/o1", (request) => ({
      status: 200,
      body: anObject({ ...(request.body as ObjectUpdateBody) } as never),
    }));
  });
  afterEach(() => vi.unstubAllGlobals());

  const upload = async (chosen: File) => {
    uploads.push(chosen.name);
    return { fileKey: `k-${chosen.name}` };
  };
  const probe = (durationMs?: number, still: Blob | null = new Blob(["jpg"])): VideoProbe => ({
    facts: async () => (durationMs === undefined ? {} : { durationMs, hasAudio: false }),
    still: async () => still,
  });

  it("runs actions one after another, each from the record the previous one returned", async () => {
    const gate = deferred<unknown>();
    let first = true;
    const slowUpload = async (chosen: File) => {
      if (first) {
        first = false;
        await gate.promise;
      }
      return upload(chosen);
    };
    const queue = new ObjectMediaQueue(anObject({ images: ["k0"] }), probe(), slowUpload);
    const one = queue.addPhoto(file("a.jpg"));
    const two = queue.addPhoto(file("b.jpg"));
    expect(queue.saving).toBe(true);
    expect(uploads).toEqual([]);
    gate.resolve(undefined);
    await Promise.all([one, two]);
    const bodies = api.calls("PATCH /objects/o1").map((request) => request.body);
    expect(bodies).toEqual([{ images: ["k0", "k-a.jpg"] }, { images: ["k0", "k-a.jpg", "k-b.jpg"] }]);
    expect(queue.saving).toBe(false);
  });

  it("keeps going after a failed action", async () => {
    const queue = new ObjectMediaQueue(anObject(), probe(), async () => ({}));
    const failed = await queue.addPhoto(file("a.jpg"));
    expect(failed).toEqual({ ok: false, message: "Файл не загружен. Повторите загрузку." });
    const queue2 = new ObjectMediaQueue(anObject({ images: ["a", "b", "c"] }), probe(), upload);
    expect(await queue2.makeCover(2)).toEqual({ ok: true, notice: "Порядок сохранен" });
    expect(await queue2.removePhoto(0)).toEqual({ ok: true, notice: "Файл удален из объекта" });
    expect(queue2.getState().object.images).toEqual(["a", "b"]);
  });

  it("refuses a video longer than 30 seconds before uploading anything", async () => {
    const queue = new ObjectMediaQueue(anObject(), probe(30001), upload);
    expect(await queue.addVideo(file("long.mp4"))).toEqual({
      ok: false,
      message: "Видео длиннее 30 секунд. Выберите более короткое видео.",
    });
    expect(uploads).toEqual([]);
  });

  it("uploads the video, then its still, and stores what is known", async () => {
    const queue = new ObjectMediaQueue(anObject(), probe(30000), upload);
    expect((await queue.addVideo(file("yard.mp4"))).ok).toBe(true);
    expect(uploads).toEqual(["yard.mp4", "yard-poster.jpg"]);
    expect(api.calls("PATCH /objects/o1")[0].body).toEqual({
      videos: [{ key: "k-yard.mp4", poster: "k-yard-poster.jpg", durationMs: 30000, hasAudio: false }],
    });
  });

  it("skips a still that fails and a duration that cannot be read", async () => {
    const failingStill = async (chosen: File) => {
      if (chosen.name.endsWith("-poster.jpg")) throw new Error("no");
      return upload(chosen);
    };
    const queue = new ObjectMediaQueue(anObject(), probe(undefined), failingStill);
    await queue.addVideo(file("v.webm"));
    expect(api.calls("PATCH /objects/o1")[0].body).toEqual({ videos: [{ key: "k-v.webm" }] });
  });
});
