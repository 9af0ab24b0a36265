// Photos and videos of an object. Each action is saved at once, and actions run strictly one
// after another so that every update starts from the record the previous one returned.
import { uploadFile } from "../../core/api";
import { ObservableStore } from "../../core/store";
import { objectsApi } from "./api";
import { OBJECT_FAILURES, RegisterError, failureText } from "./errors";
import type { ServiceObject, VideoEntry } from "./model";

export const MEDIA_SAVING_TEXT = "Сохранение медиа…";
export const VIDEO_TOO_LONG = "Видео длиннее 30 секунд. Выберите более короткое видео.";
export const MEDIA_NOT_UPLOADED = "Файл не загружен. Повторите загрузку.";
export const MAX_VIDEO_MS = 30000;
const PROBE_WAIT_MS = 15000;

export interface VideoFacts {
  durationMs?: number;
  hasAudio?: boolean;
}

/** What the browser engine tells about a video file; swapped out in tests. */
export interface VideoProbe {
  facts(file: File): Promise<VideoFacts>;
  /** A JPEG still taken at the given second, or null when none could be made. */
  still(file: File, atSeconds: number): Promise<Blob | null>;
}

export type Uploader = (file: File) => Promise<unknown>;

/** The key to store from an upload answer; object media take `fileKey`, else `key`. */
export function uploadedMediaKey(answer: unknown): string | null {
  if (!answer || typeof answer !== "object") return null;
  const record = answer as Record<string, unknown>;
  for (const field of ["fileKey", "key"]) {
    const value = record[field];
    if (typeof value === "string" && value !== "") return value;
  }
  return null;
}

/** The second at which the poster is taken. */
export function posterSecond(durationMs: number | undefined): number {
  const duration = (durationMs ?? 0) / 1000;
  return Math.min(1, Math.max(duration - 0.1, 0));
}

export function posterName(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const base = dot > 0 ? fileName.slice(0, dot) : fileName || "video";
  return `${base}-poster.jpg`;
}

export function moveToFront<T>(items: readonly T[], index: number): T[] {
  if (index <= 0 || index >= items.length) return [...items];
  return [items[index], ...items.slice(0, index), ...items.slice(index + 1)];
}

export function removeAt<T>(items: readonly T[], index: number): T[] {
  return items.filter((_, at) => at !== index);
}

export type MediaOutcome = { ok: true; notice?: string } | { ok: false; message: string };

export interface MediaState {
  object: ServiceObject;
  pending: number;
}

export class ObjectMediaQueue extends ObservableStore<MediaState> {
  private tail: Promise<unknown> = Promise.resolve();

  constructor(
    object: ServiceObject,
    private readonly probe: VideoProbe = browserVideoProbe,
    private readonly upload: Uploader = (file) => uploadFile(file, "object"),
  ) {
    super({ object, pending: 0 });
  }

  get saving(): boolean {
    return this.getState().pending > 0;
  }

  addPhoto(file: File): Promise<MediaOutcome> {
    return this.enqueue(async (object) => {
      const key = await this.uploadKey(file);
      return objectsApi.update(object.id, { images: [...(object.images ?? []), key] });
    }, OBJECT_FAILURES.saveObject);
  }

  addVideo(file: File): Promise<MediaOutcome> {
    return this.enqueue(async (object) => {
      // An engine that cannot read the file leaves the facts unknown; the upload still goes.
      const facts = await this.probe.facts(file).catch((): VideoFacts => ({}));
      if (facts.durationMs !== undefined && facts.durationMs > MAX_VIDEO_MS) {
        throw new RegisterError(VIDEO_TOO_LONG);
      }
      const still = await this.probe.still(file, posterSecond(facts.durationMs)).catch(() => null);
      const key = await this.uploadKey(file);
      let poster: string | null = null;
      if (still) {
        const stillFile = new File([still], posterName(file.name), { type: "image/jpeg" });
        poster = await this.upload(stillFile).then(uploadedMediaKey, () => null);
      }
      const entry: VideoEntry = { key };
      if (poster) entry.poster = poster;
      if (facts.durationMs !== undefined) entry.durationMs = facts.durationMs;
      if (facts.hasAudio !== undefined) entry.hasAudio = facts.hasAudio;
      return objectsApi.update(object.id, { videos: [...(object.videos ?? []), entry] });
    }, OBJECT_FAILURES.saveObject);
  }

  makeCover(index: number): Promise<MediaOutcome> {
    return this.enqueue(
      (object) => objectsApi.update(object.id, { images: moveToFront(object.images ?? [], index) }),
      OBJECT_FAILURES.mediaOrder,
      "Порядок сохранен",
    );
  }

  makeFirstVideo(index: number): Promise<MediaOutcome> {
    return this.enqueue(
      (object) => objectsApi.update(object.id, { videos: moveToFront(object.videos ?? [], index) }),
      OBJECT_FAILURES.mediaOrder,
      "Порядок сохранен",
    );
  }

  removePhoto(index: number): Promise<MediaOutcome> {
    return this.enqueue(
      (object) => objectsApi.update(object.id, { images: removeAt(object.images ?? [], index) }),
      OBJECT_FAILURES.mediaDelete,
      "Файл удален из объекта",
    );
  }

  removeVideo(index: number): Promise<MediaOutcome> {
    return this.enqueue(
      (object) => objectsApi.update(object.id, { videos: removeAt(object.videos ?? [], index) }),
      OBJECT_FAILURES.mediaDelete,
      "Файл удален из объекта",
    );
  }

  private async uploadKey(file: File): Promise<string> {
    const key = uploadedMediaKey(await this.upload(file));
    if (!key) throw new RegisterError(MEDIA_NOT_UPLOADED);
    return key;
  }

  private enqueue(
    action: (object: ServiceObject) => Promise<ServiceObject>,
    fixedFailure: string,
    notice?: string,
  ): Promise<MediaOutcome> {
    this.setState((state) => ({ pending: state.pending + 1 }));
    const run = this.tail.then(async (): Promise<MediaOutcome> => {
      try {
        const updated = await action(this.getState().object);
        this.setState({ object: updated });
        return notice ? { ok: true, notice } : { ok: true };
      } catch (error) {
        return { ok: false, message: failureText(error, fixedFailure) };
      } finally {
        this.setState((state) => ({ pending: state.pending - 1 }));
      }
    });
    this.tail = run;
    return run;
  }
}

function withTimeout<T>(
  start: (resolve: (value: T) => void, reject: (error: unknown) => void) => () => void,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let cleanup = () => {};
    const timer = setTimeout(() => {
      cleanup();
      reject(new Error("timeout"));
    }, PROBE_WAIT_MS);
    cleanup = start(
      (value) => {
        clearTimeout(timer);
        cleanup();
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        cleanup();
        reject(error);
      },
    );
  });
}

function loadVideo(file: File): Promise<{ video: HTMLVideoElement; release: () => void }> {
  const url = URL.createObjectURL(file);
  const video = document.createElement("video");
  video.preload = "metadata";
  video.muted = true;
  const release = () => {
    video.removeAttribute("src");
    URL.revokeObjectURL(url);
  };
  return withTimeout<{ video: HTMLVideoElement; release: () => void }>((resolve, reject) => {
    const ok = () => resolve({ video, release });
    const fail = () => reject(new Error("metadata"));
    video.addEventListener("loadedmetadata", ok);
    video.addEventListener("error", fail);
    video.src = url;
    return () => {
      video.removeEventListener("loadedmetadata", ok);
      video.removeEventListener("error", fail);
    };
  }).catch((error) => {
    release();
    throw error;
  });
}

type AudioHints = HTMLVideoElement & {
  mozHasAudio?: boolean;
  webkitAudioDecodedByteCount?: number;
  audioTracks?: { length: number };
};

/** Reads a video's metadata and takes its still in the page's own video element. */
export const browserVideoProbe: VideoProbe = {
  async facts(file) {
    const { video, release } = await loadVideo(file);
    try {
      const facts: VideoFacts = {};
      if (Number.isFinite(video.duration)) facts.durationMs = Math.round(video.duration * 1000);
      const hints = video as AudioHints;
      if (typeof hints.mozHasAudio === "boolean") facts.hasAudio = hints.mozHasAudio;
      else if (hints.audioTracks) facts.hasAudio = hints.audioTracks.length > 0;
      return facts;
    } finally {
      release();
    }
  },
  async still(file, atSeconds) {
    const { video, release } = await loadVideo(file);
    try {
      await withTimeout<void>((resolve, reject) => {
        const ok = () => resolve();
        const fail = () => reject(new Error("seek"));
        video.addEventListener("seeked", ok);
        video.addEventListener("error", fail);
        video.currentTime = atSeconds;
        return () => {
          video.removeEventListener("seeked", ok);
          video.removeEventListener("error", fail);
        };
      });
      const canvas = document.createElement("canvas");
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      const context = canvas.getContext("2d");
      if (!context || !canvas.width || !canvas.height) return null;
      context.drawImage(video, 0, 0, canvas.width, canvas.height);
      return await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.82));
    } finally {
      release();
    }
  },
};
