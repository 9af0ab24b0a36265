// Fakes for the loader's tests: an in-memory Cache Storage, a file server behind fetch that
// answers ranges (and can hold, break or reshape answers), and a loader over both.
import { vi } from "vitest";
import { MediaLoader, type MediaLoaderDeps } from "../loader";

class MemoryCache {
  readonly store = new Map<string, { body: Blob; headers: [string, string][]; status: number }>();
  private keyOf(request: RequestInfo | URL): string {
    const url = typeof request === "string" ? request : request instanceof URL ? request.href : request.url;
    return new URL(url).href;
  }
  async match(request: RequestInfo | URL): Promise<Response | undefined> {
    const row = this.store.get(this.keyOf(request));
    if (!row) return undefined;
    return new Response(row.body, { status: row.status, headers: row.headers });
  }
  async put(request: RequestInfo | URL, response: Response): Promise<void> {
    const key = this.keyOf(request);
    if (!/^https?:/.test(key)) throw new TypeError("Request scheme is unsupported");
    const headers: [string, string][] = [];
    response.headers.forEach((value, name) => headers.push([name, value]));
    this.store.set(key, { body: await response.blob(), headers, status: response.status });
  }
  async delete(request: RequestInfo | URL): Promise<boolean> {
    return this.store.delete(this.keyOf(request));
  }
  async keys(): Promise<Request[]> {
    return [...this.store.keys()].map((url) => new Request(url));
  }
}

export class MemoryCaches {
  readonly caches = new Map<string, MemoryCache>();
  async open(name: string): Promise<MemoryCache> {
    let cache = this.caches.get(name);
    if (!cache) this.caches.set(name, (cache = new MemoryCache()));
    return cache;
  }
  async keys(): Promise<string[]> {
    return [...this.caches.keys()];
  }
  async delete(name: string): Promise<boolean> {
    return this.caches.delete(name);
  }
  async has(name: string): Promise<boolean> {
    return this.caches.has(name);
  }
  /** Every request key of every cache. */
  allKeys(): string[] {
    return [...this.caches.values()].flatMap((c) => [...c.store.keys()]);
  }
  asStorage(): CacheStorage {
    return this as unknown as CacheStorage;
  }
}

export interface FakeFile {
  bytes: Uint8Array;
  type?: string;
  /** Range answers carry "x-orvex-segmented: 1" (default true). */
  segmented?: boolean;
}

export interface SeenRequest {
  url: string;
  range: string | null;
  authorization: string | null;
  cache: RequestCache | undefined;
}

/** What a scripted answer may do instead of the file server's own. */
export type Script = (request: SeenRequest, own: () => Response) => Response | Promise<Response> | "fail" | "hold";

export function bytes(size: number, seed = 7): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(size);
  for (let i = 0; i < size; i++) out[i] = (i * 31 + seed) & 0xff;
  return out;
}

function stream(data: Uint8Array, chunk = 65_536): ReadableStream<Uint8Array> {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= data.length) return controller.close();
      controller.enqueue(data.slice(at, at + chunk));
      at += chunk;
    },
  });
}

export class FakeFileServer {
  files = new Map<string, FakeFile>();
  readonly requests: SeenRequest[] = [];
  scripts: Script[] = [];
  /** Answers every request that no queued script takes. */
  hook: Script | null = null;
  inFlight = 0;
  peak = 0;
  private held: Array<() => void> = [];

  add(url: string, file: FakeFile): string {
    this.files.set(url, file);
    return url;
  }

  /** Holds every answer until `releaseAll` (for scheduling tests). */
  holding = false;

  releaseAll(): void {
    const held = this.held;
    this.held = [];
    for (const go of held) go();
  }

  answer(request: SeenRequest): Response {
    const file = this.files.get(request.url);
    if (!file) return new Response(JSON.stringify({ error: "file_not_found" }), { status: 404 });
    const size = file.bytes.length;
    const type = file.type ?? "image/jpeg";
    const match = request.range ? /^bytes=(\d+)-(\d*)$/.exec(request.range) : null;
    if (!match) {
      return new Response(stream(file.bytes), {
        status: 200,
        headers: { "Content-Type": type, "Content-Length": String(size) },
      });
    }
    const from = Number(match[1]);
    if (from >= size) return new Response("", { status: 416, headers: { "Content-Range": `bytes */${size}` } });
    const to = match[2] === "" ? size - 1 : Math.min(size - 1, Number(match[2]));
    const headers: Record<string, string> = {
      "Content-Type": type,
      "Content-Length": String(to - from + 1),
      "Content-Range": `bytes ${from}-${to}/${size}`,
    };
    if (file.segmented !== false) headers["x-orvex-segmented"] = "1";
    return new Response(stream(file.bytes.slice(from, to + 1)), { status: 206, headers });
  }

  fetch = async (url: string, init: RequestInit = {}): Promise<Response> => {
    const headers = new Headers(init.headers);
    const request: SeenRequest = {
      url,
      range: headers.get("Range"),
      authorization: headers.get("Authorization"),
      cache: init.cache,
    };
    this.requests.push(request);
    this.inFlight++;
    this.peak = Math.max(this.peak, this.inFlight);
    const done = () => this.inFlight--;
    const signal = init.signal;
    try {
      const script = this.scripts.shift() ?? this.hook ?? undefined;
      const own = () => this.answer(request);
      const result = script ? await script(request, own) : own();
      if (result === "fail") throw new TypeError("Failed to fetch");
      if (result === "hold" || this.holding) {
        await new Promise<void>((resolve, reject) => {
          this.held.push(resolve);
          signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        });
        if (result === "hold") return own();
      }
      if (signal?.aborted) throw new DOMException("aborted", "AbortError");
      return result as Response;
    } finally {
      done();
    }
  };
}

/** A body that stops after `cut` bytes of what its headers promise. */
export function shortAnswer(full: Response, cut: number): Promise<Response> {
  return full
    .arrayBuffer()
    .then(
      (buffer) => new Response(new Uint8Array(buffer).slice(0, cut), { status: full.status, headers: full.headers }),
    );
}

export interface TestLoader {
  loader: MediaLoader;
  server: FakeFileServer;
  caches: MemoryCaches;
  revoked: string[];
  log: ReturnType<typeof vi.fn>;
  deps: MediaLoaderDeps;
  settings: { parts: boolean; account: string | null; token: string };
}

export const ACCOUNT = "u1:demo";

export function testLoader(overrides: Partial<MediaLoaderDeps> = {}): TestLoader {
  const server = new FakeFileServer();
  const caches = new MemoryCaches();
  const revoked: string[] = [];
  const log = vi.fn();
  const settings = { parts: false, account: ACCOUNT as string | null, token: "tok-1" };
  let urls = 0;
  const deps: MediaLoaderDeps = {
    fetch: server.fetch,
    token: () => settings.token,
    renew: async () => false,
    caches: () => caches.asStorage(),
    cacheName: (suffix) => (settings.account ? `acct:${settings.account}:${suffix}` : undefined),
    partsOn: () => settings.parts,
    now: () => Date.now(),
    baseUrl: () => "https://api.test/cabinet/",
    createUrl: () => `blob:test/${++urls}`,
    revokeUrl: (url) => void revoked.push(url),
    log,
    ownFile: (key) => key.startsWith("https://api.test/api/v1/files/"),
    ...overrides,
  };
  return { loader: new MediaLoader(deps), server, caches, revoked, log, deps, settings };
}

/** "https://api.test/api/v1/files/<name>" and the same with a token, as views get it. */
export function fileAddress(name: string, token = "tok-1"): { key: string; address: string } {
  const key = `https://api.test/api/v1/files/${name}`;
  return { key, address: `${key}?token=${token}` };
}
