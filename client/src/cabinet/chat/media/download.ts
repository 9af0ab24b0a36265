// The network side of one download: a plain request that resumes with a range, and the parts
// mode that fetches 1 MiB parts four at a time. Both fill the entry as bytes arrive and resolve
// with the finished file; failures are `LoadFailure`s that the loader sorts into retry or not.
import {
  BETWEEN_CHUNKS_MS,
  FIRST_ANSWER_MS,
  PART_ATTEMPTS,
  PART_SIZE,
  PARTS_IN_FLIGHT,
  SEGMENTED_HEADER,
  backoffMs,
  partBounds,
  partCount,
  retryable,
  totalOfContentRange,
  type Entry,
} from "./model";

export class LoadFailure extends Error {
  constructor(
    readonly status: number,
    message: string,
    /** No answer came at all (not a timeout): a range request then is not tried again. */
    readonly beforeAnswer = false,
    /** Not worth another try, whatever the status. */
    readonly giveUp = false,
  ) {
    super(message);
    this.name = "LoadFailure";
  }
}

export function isAbort(error: unknown): boolean {
  return (error as { name?: string } | null)?.name === "AbortError";
}

function abortError(): Error {
  return new DOMException("aborted", "AbortError");
}

export interface NetDeps {
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  token: () => string | null;
  /** Renews the session once; true when a new token is there. */
  renew: () => Promise<boolean>;
}

/** What the parts mode needs of the loader's caches. */
export interface PartStore {
  read(key: string): Promise<{ total: number; type: string; chunks: Map<number, Blob> } | null>;
  writePart(key: string, index: number, blob: Blob): Promise<void>;
  writeSize(key: string, total: number, type: string): Promise<void>;
  drop(key: string, total: number): Promise<void>;
}

export interface DownloadContext {
  net: NetDeps;
  parts: PartStore;
  /** Ranges are off for the page after a server showed it has none. */
  rangesOff: () => boolean;
  setRangesOff: () => void;
  /** The entry changed (progress). */
  changed: () => void;
  signal: AbortSignal;
  sleep: (ms: number, signal: AbortSignal) => Promise<void>;
}

interface Answer {
  response: Response;
  /** Reads the body in chunks, with the limit between chunks. */
  read: (onChunk: (chunk: Uint8Array) => void) => Promise<void>;
}

/** One GET of the file with the bearer header for our own addresses; renews once on 401. */
async function request(
  entry: Entry,
  net: NetDeps,
  headers: Record<string, string>,
  parent: AbortSignal,
): Promise<Answer> {
  for (let attempt = 0; ; attempt++) {
    const controller = new AbortController();
    const onAbort = () => controller.abort();
    parent.addEventListener("abort", onAbort);
    let timedOut = false;
    let timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, FIRST_ANSWER_MS);
    const release = () => {
      clearTimeout(timer);
      parent.removeEventListener("abort", onAbort);
    };
    const sent: Record<string, string> = { ...headers };
    const token = entry.ours ? net.token() : null;
    if (token) sent.Authorization = `Bearer ${token}`;
    let response: Response;
    try {
      response = await net.fetch(entry.key, { headers: sent, signal: controller.signal, cache: "no-store" });
    } catch (error) {
      release();
      if (parent.aborted) throw abortError();
      if (timedOut) throw new LoadFailure(0, "no answer in time");
      if (isAbort(error)) throw error;
      throw new LoadFailure(0, "no answer", true);
    }
    if (response.status === 401 && entry.ours && attempt === 0) {
      release();
      void response.body?.cancel().catch(() => undefined);
      let renewed = false;
      try {
        renewed = await net.renew();
      } catch (error) {
        if (isAbort(error)) throw error;
      }
      if (parent.aborted) throw abortError();
      if (renewed) continue;
      throw new LoadFailure(401, "session expired");
    }
    const read = async (onChunk: (chunk: Uint8Array) => void) => {
      const arm = () => {
        clearTimeout(timer);
        timer = setTimeout(() => {
          timedOut = true;
          controller.abort();
        }, BETWEEN_CHUNKS_MS);
      };
      try {
        if (!response.body) {
          onChunk(new Uint8Array(await response.arrayBuffer()));
          return;
        }
        const reader = response.body.getReader();
        arm();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          if (value && value.byteLength > 0) onChunk(value);
          arm();
        }
      } catch (error) {
        if (parent.aborted) throw abortError();
        if (timedOut) throw new LoadFailure(0, "no data in time");
        throw new LoadFailure(0, isAbort(error) ? "aborted" : "body failed");
      } finally {
        release();
      }
    };
    if (!response.ok) release();
    return { response, read };
  }
}

function contentLength(response: Response): number {
  const value = Number(response.headers.get("Content-Length") ?? "");
  return Number.isFinite(value) && value >= 0 ? value : 0;
}

function setProgress(entry: Entry, ctx: DownloadContext): void {
  entry.progress = entry.total > 0 ? Math.min(1, entry.got / entry.total) : 0;
  ctx.changed();
}

function dropBytes(entry: Entry): void {
  entry.parts = [];
  entry.got = 0;
  entry.total = 0;
}

/** One request for the file; continues received bytes with a range when it may. */
export async function plainDownload(entry: Entry, ctx: DownloadContext): Promise<Blob> {
  const ranged = entry.got > 0 && !ctx.rangesOff() && !entry.plain;
  if (entry.got > 0 && !ranged) dropBytes(entry);
  const afterFailedRange = entry.plain;
  let answer: Answer;
  try {
    answer = await request(entry, ctx.net, ranged ? { Range: `bytes=${entry.got}-` } : {}, ctx.signal);
  } catch (error) {
    if (ranged && error instanceof LoadFailure && error.beforeAnswer) entry.plain = true;
    throw error;
  }
  const { response } = answer;
  if (response.status === 416) {
    dropBytes(entry);
    throw new LoadFailure(416, "range not satisfiable");
  }
  if (!response.ok) throw new LoadFailure(response.status, `status ${response.status}`);
  if (response.status === 206 && ranged) {
    entry.total = entry.got + contentLength(response);
  } else {
    // A whole file (also a 200 to a range request: it starts again from zero).
    dropBytes(entry);
    entry.total = response.status === 206 ? totalOfContentRange(response.headers.get("Content-Range")) : 0;
    entry.total ||= contentLength(response);
  }
  entry.type = response.headers.get("Content-Type") || entry.type;
  setProgress(entry, ctx);
  await answer.read((chunk) => {
    entry.parts.push(chunk as BlobPart);
    entry.got += chunk.byteLength;
    setProgress(entry, ctx);
  });
  if (entry.total > 0 && entry.got < entry.total) throw new LoadFailure(0, "cut short");
  if (afterFailedRange && !ranged) ctx.setRangesOff();
  entry.plain = false;
  return new Blob(entry.parts, { type: entry.type });
}

/** Runs `work` over `items`, at most `limit` at a time; the first failure stops the rest. */
async function pool<T>(items: T[], limit: number, work: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  let failed: unknown = null;
  const lane = async () => {
    while (failed === null && next < items.length) {
      const item = items[next++];
      try {
        await work(item);
      } catch (error) {
        failed ??= error;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
  if (failed !== null) throw failed;
}

/** Fetches one part: 206 of exactly its size; tried again on 0, 408, 429 and 5xx. */
export async function fetchPart(
  entry: Entry,
  index: number,
  total: number,
  net: NetDeps,
  signal: AbortSignal,
  sleep: (ms: number, signal: AbortSignal) => Promise<void>,
  onBytes: (inFlight: number) => void = () => undefined,
): Promise<Blob> {
  const { from, to } = partBounds(index, total);
  const expected = to - from + 1;
  for (let attempt = 1; ; attempt++) {
    try {
      const answer = await request(entry, net, { Range: `bytes=${from}-${to}` }, signal);
      if (answer.response.status !== 206) {
        if (answer.response.ok) throw new LoadFailure(answer.response.status, "part out of shape", false, true);
        throw new LoadFailure(answer.response.status, `status ${answer.response.status}`);
      }
      // Read in chunks so that progress counts the bytes of parts still in flight.
      const chunks: BlobPart[] = [];
      let got = 0;
      await answer.read((chunk) => {
        chunks.push(chunk as BlobPart);
        got += chunk.byteLength;
        onBytes(got);
      });
      if (got !== expected) throw new LoadFailure(0, "part out of shape", false, true);
      return new Blob(chunks, { type: entry.type });
    } catch (error) {
      onBytes(0);
      if (isAbort(error) || signal.aborted) throw error;
      const failure = error instanceof LoadFailure ? error : new LoadFailure(0, String(error));
      if (failure.giveUp || !retryable(failure.status) || attempt >= PART_ATTEMPTS) throw failure;
      await sleep(backoffMs(attempt), signal);
    }
  }
}

/** Large videos: the first part tells the size; the rest come 4 at a time and are stored. */
export async function partsDownload(entry: Entry, ctx: DownloadContext): Promise<Blob> {
  const stored = await ctx.parts.read(entry.key);
  if (stored) {
    entry.total = stored.total;
    entry.type = stored.type || entry.type;
    for (const [index, blob] of stored.chunks) entry.chunks.set(index, blob);
  } else if (entry.chunks.size > 0 && entry.total > 0) {
    // An earlier try of this page left parts in memory (no disk cache to hold them).
  } else {
    const answer = await request(entry, ctx.net, { Range: `bytes=0-${PART_SIZE - 1}` }, ctx.signal);
    const { response } = answer;
    if (response.status === 200) {
      dropBytes(entry);
      entry.total = contentLength(response);
      entry.type = response.headers.get("Content-Type") || entry.type;
      await answer.read((chunk) => {
        entry.parts.push(chunk as BlobPart);
        entry.got += chunk.byteLength;
        setProgress(entry, ctx);
      });
      if (entry.total > 0 && entry.got < entry.total) throw new LoadFailure(0, "cut short");
      return new Blob(entry.parts, { type: entry.type });
    }
    if (response.status !== 206) {
      if (response.status === 416) dropBytes(entry);
      throw new LoadFailure(response.status, `status ${response.status}`);
    }
    const total = totalOfContentRange(response.headers.get("Content-Range"));
    entry.type = response.headers.get("Content-Type") || entry.type;
    entry.total = total;
    const first: BlobPart[] = [];
    let got = 0;
    await answer.read((chunk) => {
      first.push(chunk as BlobPart);
      got += chunk.byteLength;
      entry.got = got;
      setProgress(entry, ctx);
    });
    if (total > 0 && got >= total) return new Blob(first, { type: entry.type });
    if (total > 0 && got < Math.min(PART_SIZE, total)) {
      dropBytes(entry);
      throw new LoadFailure(0, "cut short");
    }
    if (total === 0 || response.headers.get(SEGMENTED_HEADER) !== "1") {
      entry.parts = first;
      entry.got = got;
      return plainDownload(entry, ctx);
    }
    const part0 = new Blob(first, { type: entry.type });
    entry.chunks.set(0, part0);
    // Storing goes on beside the other parts' requests, not before them.
    await ctx.parts.writeSize(entry.key, total, entry.type);
    await ctx.parts.writePart(entry.key, 0, part0);
  }
  const total = entry.total;
  const count = partCount(total);
  const inFlight = new Map<number, number>();
  const done = () => [...entry.chunks.values()].reduce((sum, blob) => sum + blob.size, 0);
  const report = () => {
    entry.got = done() + [...inFlight.values()].reduce((a, b) => a + b, 0);
    setProgress(entry, ctx);
  };
  const missing = Array.from({ length: count }, (_, i) => i).filter((i) => !entry.chunks.has(i));
  const stop = new AbortController();
  const onAbort = () => stop.abort();
  ctx.signal.addEventListener("abort", onAbort);
  try {
    await pool(missing, PARTS_IN_FLIGHT, async (index) => {
      try {
        const blob = await fetchPart(entry, index, total, ctx.net, stop.signal, ctx.sleep, (bytes) => {
          inFlight.set(index, bytes);
          report();
        });
        inFlight.delete(index);
        entry.chunks.set(index, blob);
        report();
        await ctx.parts.writePart(entry.key, index, blob);
      } catch (error) {
        stop.abort();
        throw error;
      }
    });
  } catch (error) {
    // What is here is kept as parts; a plain resume must not count it as received bytes.
    entry.got = 0;
    if (ctx.signal.aborted) throw abortError();
    throw error;
  } finally {
    ctx.signal.removeEventListener("abort", onAbort);
  }
  const ordered = Array.from({ length: count }, (_, i) => entry.chunks.get(i) as Blob);
  const file = new Blob(ordered, { type: entry.type });
  await ctx.parts.drop(entry.key, total);
  entry.chunks.clear();
  return file;
}
