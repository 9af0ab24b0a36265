import { AccountStore } from "../accounts/account_store";
import { DEVICE_KEYS } from "../cache/keys";
import { readText } from "../cache/storage";
import { CHAT_MEDIA_PARTS } from "../config";
import { ApiError, abortError, isAbortError } from "./errors";
import { apiClient } from "./request";
import { apiUrl } from "./url";
import { NoAnswer, xhrSend } from "./xhr";

/** The server's answer to an upload: at least a file key, under "key" or "fileKey". */
export interface UploadAnswer {
  key?: string;
  fileKey?: string;
  url?: string;
  [field: string]: unknown;
}

export type UploadProgress = (sent: number, total: number) => void;

export interface UploadHandle<T> {
  result: Promise<T>;
  abort: () => void;
}

export const NO_CONNECTION_MESSAGE = "Не удалось загрузить файл: нет соединения с сервером.";
export const RESUMABLE_MIN_SIZE = 5_242_880;
export const RESUMABLE_CHUNK_SIZE = 8_388_608;
const MAX_ROUNDS = 3;
// Texts this client makes up: a screen with its own failure text shows that one instead.
const OWN_TEXT = { fromAnswer: false } as const;
const PARALLEL_PARTS = 3;
const RETRY_CAP_MS = 30_000;

function uploadForm(file: Blob, context: string): FormData {
  const form = new FormData();
  form.append("file", file);
  form.append("context", context);
  form.append("type", context);
  return form;
}

function bearer(): Record<string, string> {
  const token = AccountStore.snapshot().accessToken;
  return token ? { Authorization: `Bearer ${token}` } : {};
}

function parseJson(text: string): unknown {
  try {
    return text === "" ? undefined : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

function bodyError(body: unknown): string | undefined {
  if (typeof body !== "object" || body === null) return undefined;
  const value = (body as Record<string, unknown>).error;
  return typeof value === "string" && value !== "" ? value : undefined;
}

function uploadFailed(status: number, body: unknown): ApiError {
  const error = bodyError(body);
  // The body's "error" is a code of the server, not a text for the user.
  return new ApiError(status, error ?? `Загрузка не удалась (${status}).`, error, body, OWN_TEXT);
}

/** One-shot upload of a file to "/upload". */
export function uploadFile<T = UploadAnswer>(file: Blob, context = "ticket"): Promise<T> {
  return apiClient.upload<T>("/upload", uploadForm(file, context));
}

/** One-shot upload that reports (bytes sent, total) and can be aborted. No renewal on 401. */
export function uploadWithProgress<T = UploadAnswer>(
  file: Blob,
  context = "chat",
  onProgress?: UploadProgress,
): UploadHandle<T> {
  const controller = new AbortController();
  const result = (async () => {
    let answer;
    try {
      answer = await xhrSend({
        method: "POST",
        url: apiUrl("/upload"),
        headers: bearer(),
        body: uploadForm(file, context),
        signal: controller.signal,
        onUploadProgress: onProgress,
      });
    } catch (error) {
      if (error instanceof NoAnswer) throw new ApiError(0, NO_CONNECTION_MESSAGE, undefined, undefined, OWN_TEXT);
      throw error;
    }
    if (answer.status < 200 || answer.status >= 300) throw uploadFailed(answer.status, parseJson(answer.text));
    if (answer.text === "") return {} as T;
    try {
      return JSON.parse(answer.text) as T;
    } catch {
      throw new ApiError(answer.status, "Не удалось разобрать ответ загрузки.", undefined, undefined, OWN_TEXT);
    }
  })();
  return { result, abort: () => controller.abort() };
}

// ---- resumable uploads in parts --------------------------------------------------------------

export interface ResumableResult extends UploadAnswer {
  key: string;
  url: string;
}

interface RememberedSession {
  id: string;
  chunkSize: number;
}

// Per page: once the server showed it has no resumable uploads, every file goes one-shot.
let resumableOff = false;
const sessions = new WeakMap<Blob, RememberedSession>();

/** Forgets the page's upload state, as a reload would. */
export function resetUploadState(): void {
  resumableOff = false;
}

/** The chat media parts switch: the build setting, or localStorage "orvex-chat-parts" = "1". */
export function mediaPartsOn(): boolean {
  return CHAT_MEDIA_PARTS || readText(DEVICE_KEYS.uploads.chatParts) === "1";
}

/** Signals that the server has no resumable uploads: the file goes through the one-shot path. */
class NoResumable extends Error {}

interface JsonAnswer {
  status: number;
  ok: boolean;
  body: unknown;
}

async function jsonCall(method: string, path: string, body: unknown, signal: AbortSignal): Promise<JsonAnswer> {
  const sendOnce = async (): Promise<Response> => {
    const headers: Record<string, string> = { ...bearer() };
    if (body !== undefined) headers["Content-Type"] = "application/json";
    try {
      return await fetch(apiUrl(path), {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
        signal,
      });
    } catch (error) {
      if (isAbortError(error) || signal.aborted) throw abortError();
      throw new ApiError(0, NO_CONNECTION_MESSAGE, undefined, undefined, OWN_TEXT);
    }
  };
  let response = await sendOnce();
  if (response.status === 401 && (await AccountStore.refresh().catch(() => false))) response = await sendOnce();
  let text = "";
  try {
    text = await response.text();
  } catch {
    // an unreadable body counts as none
  }
  return { status: response.status, ok: response.ok, body: parseJson(text) };
}

function field(body: unknown, name: string): unknown {
  return typeof body === "object" && body !== null ? (body as Record<string, unknown>)[name] : undefined;
}

function textField(body: unknown, name: string): string | undefined {
  const value = field(body, name);
  return typeof value === "string" && value !== "" ? value : undefined;
}

function partNumbers(list: unknown): number[] {
  if (!Array.isArray(list)) return [];
  const out: number[] = [];
  for (const item of list) {
    const n = typeof item === "number" ? item : field(item, "partNumber");
    if (typeof n === "number" && Number.isInteger(n)) out.push(n);
  }
  return out;
}

function resultOf(body: unknown, key: string): ResumableResult {
  // The stored reference has no token in it; fileUrl adds one when the file is shown.
  return { key, url: textField(body, "url") ?? `/api/v1/files/${key}` };
}

function sleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(abortError());
      return;
    }
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError());
    };
    signal.addEventListener("abort", onAbort, { once: true });
  });
}

function browserOffline(): boolean {
  return typeof navigator !== "undefined" && navigator.onLine === false;
}

function retryable(status: number): boolean {
  return status === 0 || status === 408 || status === 429 || status >= 500;
}

function forgetAndDelete(file: Blob): void {
  const remembered = sessions.get(file);
  if (!remembered) return;
  sessions.delete(file);
  const headers = bearer();
  void fetch(apiUrl(`/upload/resumable/${encodeURIComponent(remembered.id)}`), { method: "DELETE", headers }).catch(
    () => undefined,
  );
}

class PartSender {
  private readonly doneBytes: { value: number };
  private readonly inFlight = new Map<number, number>();

  constructor(
    private readonly file: Blob,
    private readonly session: RememberedSession,
    private readonly onProgress: UploadProgress | undefined,
    present: Set<number>,
  ) {
    let done = 0;
    for (const n of present) done += this.partSize(n);
    this.doneBytes = { value: done };
  }

  get count(): number {
    return Math.max(1, Math.ceil(this.file.size / this.session.chunkSize));
  }

  private partSize(n: number): number {
    if (n < 1 || n > this.count) return 0;
    const start = (n - 1) * this.session.chunkSize;
    return Math.max(0, Math.min(this.file.size, n * this.session.chunkSize) - start);
  }

  report(): void {
    if (!this.onProgress) return;
    let sent = this.doneBytes.value;
    for (const bytes of this.inFlight.values()) sent += bytes;
    this.onProgress(Math.min(sent, this.file.size), this.file.size);
  }

  /** Sends the given parts through three senders; the first part that fails for good stops all. */
  async sendAll(missing: number[], outer: AbortSignal): Promise<void> {
    this.report();
    if (missing.length === 0) return;
    const group = new AbortController();
    const stop = () => group.abort();
    outer.addEventListener("abort", stop, { once: true });
    const queue = [...missing];
    let failure: unknown = null;
    const worker = async () => {
      while (queue.length > 0 && failure === null) {
        const n = queue.shift() as number;
        try {
          await this.sendWithRetry(n, group.signal);
        } catch (error) {
          if (failure === null) failure = error;
          group.abort();
        }
      }
    };
    try {
      await Promise.all(Array.from({ length: Math.min(PARALLEL_PARTS, missing.length) }, worker));
    } finally {
      outer.removeEventListener("abort", stop);
    }
    if (outer.aborted) throw abortError();
    if (failure !== null) throw failure;
  }

  private async sendWithRetry(n: number, signal: AbortSignal): Promise<void> {
    for (let attempt = 1; ; attempt++) {
      try {
        await this.sendPart(n, signal);
        return;
      } catch (error) {
        this.inFlight.delete(n);
        if (isAbortError(error) || signal.aborted) throw abortError();
        const status = error instanceof ApiError ? error.status : -1;
        if (!retryable(status)) throw error;
        if (browserOffline()) throw new ApiError(0, NO_CONNECTION_MESSAGE, undefined, undefined, OWN_TEXT);
        await sleep(Math.min(RETRY_CAP_MS, 1_000 * 2 ** (attempt - 1)), signal);
      }
    }
  }

  private async sendPart(n: number, signal: AbortSignal): Promise<void> {
    const size = this.partSize(n);
    const start = (n - 1) * this.session.chunkSize;
    const bytes = this.file.slice(start, start + size);
    const url = apiUrl(`/upload/resumable/${encodeURIComponent(this.session.id)}/parts/${n}`);
    const put = async () => {
      this.inFlight.set(n, 0);
      try {
        return await xhrSend({
          method: "PUT",
          url,
          headers: { ...bearer(), "Content-Type": "application/octet-stream" },
          body: bytes,
          signal,
          onUploadProgress: (loaded) => {
            this.inFlight.set(n, Math.min(loaded, size));
            this.report();
          },
        });
      } catch (error) {
        if (error instanceof NoAnswer) throw new ApiError(0, NO_CONNECTION_MESSAGE, undefined, undefined, OWN_TEXT);
        throw error;
      }
    };
    let answer = await put();
    if (answer.status === 401) {
      let renewed = false;
      try {
        renewed = await AccountStore.refresh();
      } catch (error) {
        if (isAbortError(error)) throw error;
      }
      if (!renewed) throw new ApiError(401, "Сессия истекла.", undefined, undefined, OWN_TEXT);
      answer = await put();
    }
    if (answer.status < 200 || answer.status >= 300) {
      throw new ApiError(
        answer.status,
        `Часть ${n} не загружена (${answer.status}).`,
        undefined,
        parseJson(answer.text),
        OWN_TEXT,
      );
    }
    this.inFlight.delete(n);
    this.doneBytes.value += size;
    this.report();
  }
}

async function runResumable(
  file: Blob,
  context: string,
  onProgress: UploadProgress | undefined,
  signal: AbortSignal,
): Promise<ResumableResult> {
  let reportedMissing: number[] = [];
  for (let round = 1; round <= MAX_ROUNDS; round++) {
    let session = sessions.get(file) ?? null;
    let present = new Set<number>();
    if (session) {
      const answer = await jsonCall("GET", `/upload/resumable/${encodeURIComponent(session.id)}`, undefined, signal);
      if (answer.status === 501) throw new NoResumable();
      if (answer.status === 404 || answer.status === 409 || answer.status === 410) {
        sessions.delete(file);
        session = null;
      } else if (!answer.ok) {
        throw uploadFailed(answer.status, answer.body);
      } else {
        const key = textField(answer.body, "key");
        if (field(answer.body, "status") === "completed" && key) {
          sessions.delete(file);
          return resultOf(answer.body, key);
        }
        present = new Set(partNumbers(field(answer.body, "parts")));
      }
    }
    if (!session) {
      const name = (file as File).name;
      const answer = await jsonCall(
        "POST",
        "/upload/resumable/init",
        {
          filename: typeof name === "string" && name !== "" ? name : "file",
          context,
          contentType: file.type || "application/octet-stream",
          size: file.size,
          chunkSize: RESUMABLE_CHUNK_SIZE,
        },
        signal,
      );
      if (answer.status === 404 || answer.status === 405 || answer.status === 501) throw new NoResumable();
      if (!answer.ok) throw uploadFailed(answer.status, answer.body);
      const instantKey = textField(answer.body, "key");
      if (field(answer.body, "instant") && instantKey) return resultOf(answer.body, instantKey);
      const id = field(answer.body, "sessionId");
      const chunkSize = field(answer.body, "chunkSize");
      if (
        ((typeof id !== "string" || id === "") && typeof id !== "number") ||
        typeof chunkSize !== "number" ||
        !(chunkSize > 0)
      ) {
        throw new ApiError(500, "Сервер не начал загрузку.", undefined, undefined, OWN_TEXT);
      }
      session = { id: String(id), chunkSize };
      sessions.set(file, session);
      present = new Set(partNumbers(field(answer.body, "uploadedParts")));
    }
    for (const n of reportedMissing) present.delete(n);

    const sender = new PartSender(file, session, onProgress, present);
    const missing: number[] = [];
    for (let n = 1; n <= sender.count; n++) if (!present.has(n)) missing.push(n);
    await sender.sendAll(missing, signal);

    const done = await jsonCall("POST", `/upload/resumable/${encodeURIComponent(session.id)}/complete`, {}, signal);
    if (done.status === 501) throw new NoResumable();
    if (done.ok) {
      const key = textField(done.body, "key");
      if (!key) throw new ApiError(500, "Сервер не вернул ключ файла.", undefined, undefined, OWN_TEXT);
      sessions.delete(file);
      return resultOf(done.body, key);
    }
    const missingList = field(done.body, "missing");
    if (
      done.status === 400 &&
      field(done.body, "error") === "parts incomplete" &&
      Array.isArray(missingList) &&
      missingList.every((n) => typeof n === "number") &&
      round < MAX_ROUNDS
    ) {
      reportedMissing = missingList as number[];
      if (reportedMissing.some((n) => n < 0)) forgetAndDelete(file);
      continue;
    }
    throw uploadFailed(done.status, done.body);
  }
  // The loop either returns or throws; this keeps the type checker content.
  throw new ApiError(500, "Сервер не вернул ключ файла.", undefined, undefined, OWN_TEXT);
}

/**
 * Large files go in parts of 8 MiB through a session the server keeps, so that a retry with the
 * same file object resumes where it stopped. Small files, a switched-off feature and servers
 * without resumable uploads take the one-shot path.
 */
export function uploadResumable(file: Blob, context = "chat", onProgress?: UploadProgress): UploadHandle<UploadAnswer> {
  if (resumableOff || !mediaPartsOn() || file.size < RESUMABLE_MIN_SIZE) {
    return uploadWithProgress<UploadAnswer>(file, context, onProgress);
  }
  const controller = new AbortController();
  let fallback: UploadHandle<UploadAnswer> | null = null;
  const result: Promise<UploadAnswer> = runResumable(file, context, onProgress, controller.signal).catch(
    (error: unknown) => {
      if (error instanceof NoResumable) {
        resumableOff = true;
        if (controller.signal.aborted) throw abortError();
        fallback = uploadWithProgress<UploadAnswer>(file, context, onProgress);
        return fallback.result;
      }
      if (controller.signal.aborted) throw abortError();
      throw error;
    },
  );
  const abort = () => {
    if (controller.signal.aborted) return;
    controller.abort();
    fallback?.abort();
    forgetAndDelete(file);
  };
  return { result, abort };
}
