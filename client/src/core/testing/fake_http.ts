// Fakes of the HTTP boundary for tests: fetch and XMLHttpRequest answer from a handler and
// record what was sent.
import { vi } from "vitest";
import { API_BASE } from "../config";

export interface SentRequest {
  method: string;
  url: string;
  /** The path under the API base, with its query. */
  path: string;
  headers: Record<string, string>;
  body: unknown;
  signal?: AbortSignal | null;
}

export type Answer = Response | { status: number; body?: unknown; text?: string };

export type FetchHandler = (request: SentRequest) => Answer | Promise<Answer>;

function pathOf(url: string): string {
  return url.startsWith(API_BASE) ? url.slice(API_BASE.length) : url;
}

function headersOf(init: HeadersInit | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  new Headers(init).forEach((value, name) => {
    out[name.toLowerCase()] = value;
  });
  return out;
}

function decodeBody(body: unknown): unknown {
  if (typeof body !== "string") return body;
  try {
    return JSON.parse(body) as unknown;
  } catch {
    return body;
  }
}

export function json(status: number, body?: unknown): Response {
  if (status === 204) return new Response(null, { status });
  return new Response(body === undefined ? "" : JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

function toResponse(answer: Answer): Response {
  if (answer instanceof Response) return answer;
  if (answer.text !== undefined) return new Response(answer.text, { status: answer.status });
  return json(answer.status, answer.body);
}

/** Replaces fetch; returns the list of requests it saw. */
export function fakeFetch(handler: FetchHandler): SentRequest[] {
  const sent: SentRequest[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
      const request: SentRequest = {
        method: (init.method ?? "GET").toUpperCase(),
        url,
        path: pathOf(url),
        headers: headersOf(init.headers),
        body: decodeBody(init.body),
        signal: init.signal,
      };
      sent.push(request);
      if (init.signal?.aborted) throw new DOMException("aborted", "AbortError");
      const answer = await handler(request);
      return toResponse(answer);
    }),
  );
  return sent;
}

export interface XhrCall {
  method: string;
  url: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
  /** Bytes of a Blob body; 0 otherwise. */
  size: number;
}

/** What the fake request does once sent: answer, fail without an answer, or stay open. */
export type XhrOutcome = { status: number; text?: string } | "network-error" | "hang";
export type XhrHandler = (call: XhrCall, xhr: FakeXhr) => XhrOutcome | Promise<XhrOutcome>;

export class FakeXhr {
  static handler: XhrHandler = () => ({ status: 200, text: "{}" });
  static calls: XhrCall[] = [];
  static open = 0;
  static maxOpen = 0;

  status = 0;
  responseText = "";
  upload: { onprogress: ((event: ProgressEvent) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  ontimeout: (() => void) | null = null;
  onabort: (() => void) | null = null;
  private call: XhrCall = { method: "", url: "", path: "", headers: {}, body: null, size: 0 };
  private finished = false;

  open(method: string, url: string): void {
    this.call = { ...this.call, method: method.toUpperCase(), url, path: pathOf(url) };
  }

  setRequestHeader(name: string, value: string): void {
    this.call.headers[name.toLowerCase()] = value;
  }

  send(body: unknown): void {
    this.call.body = body;
    this.call.size = body instanceof Blob ? body.size : 0;
    FakeXhr.calls.push(this.call);
    FakeXhr.open++;
    FakeXhr.maxOpen = Math.max(FakeXhr.maxOpen, FakeXhr.open);
    void Promise.resolve(FakeXhr.handler(this.call, this)).then((outcome) => {
      if (this.finished || outcome === "hang") return;
      if (outcome === "network-error") {
        this.finish();
        this.onerror?.();
        return;
      }
      this.progress(this.call.size || 1, this.call.size || 1);
      this.status = outcome.status;
      this.responseText = outcome.text ?? "";
      this.finish();
      this.onload?.();
    });
  }

  progress(loaded: number, total: number): void {
    this.upload.onprogress?.({ lengthComputable: true, loaded, total } as ProgressEvent);
  }

  abort(): void {
    if (this.finished) return;
    this.finish();
    this.onabort?.();
  }

  private finish(): void {
    this.finished = true;
    FakeXhr.open--;
  }
}

export function fakeXhr(handler: XhrHandler): typeof FakeXhr.calls {
  FakeXhr.handler = handler;
  FakeXhr.calls = [];
  FakeXhr.open = 0;
  FakeXhr.maxOpen = 0;
  vi.stubGlobal("XMLHttpRequest", FakeXhr);
  return FakeXhr.calls;
}

/** Lets pending promise callbacks run (with real timers). */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

// ---- a route table over fakeFetch ----------------------------------------------------------

/** A request as the route table records it: the path under the API base without its query. */
export interface RoutedRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  body: unknown;
}

export type RouteAnswer =
  | { status: number; body?: unknown }
  | ((request: RoutedRequest) => { status: number; body?: unknown } | Promise<{ status: number; body?: unknown }>);

export interface FakeApi {
  sent: RoutedRequest[];
  /** Answers taken in order for one "METHOD /path"; the last one repeats. Unknown routes: 404. */
  on(route: string, ...answers: RouteAnswer[]): FakeApi;
  calls(route: string): RoutedRequest[];
}

/** Replaces fetch with a table of answers per "METHOD /path"; records what the client sent. */
export function installFakeApi(): FakeApi {
  const routes = new Map<string, RouteAnswer[]>();
  const sent: RoutedRequest[] = [];
  const api: FakeApi = {
    sent,
    on(route, ...answers) {
      routes.set(route, answers);
      return api;
    },
    calls(route) {
      return sent.filter((request) => `${request.method} ${request.path}` === route);
    },
  };
  fakeFetch(async (raw) => {
    const url = new URL(raw.url, "http://localhost");
    const request: RoutedRequest = {
      method: raw.method,
      path: url.pathname.replace(/^.*?\/api\/v1/, ""),
      query: url.searchParams,
      body: raw.body,
    };
    sent.push(request);
    const answers = routes.get(`${request.method} ${request.path}`);
    if (!answers || answers.length === 0) return json(404, { error: "not_found" });
    const next = answers.length > 1 ? answers.shift()! : answers[0];
    const answer = typeof next === "function" ? await next(request) : next;
    if (answer.status === 204 || answer.body === undefined)
      return new Response(null, { status: answer.status === 200 ? 204 : answer.status });
    return json(answer.status, answer.body);
  });
  return api;
}

export { deferred } from "./deferred";
