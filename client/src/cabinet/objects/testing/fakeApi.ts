// A fake API server at the fetch boundary: tests list answers per "METHOD /path" and read back
// what the client sent.
import { vi } from "vitest";

export interface SentRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  body: unknown;
}

export type Answer =
  | { status: number; body?: unknown }
  | ((request: SentRequest) => { status: number; body?: unknown } | Promise<{ status: number; body?: unknown }>);

export interface FakeApi {
  sent: SentRequest[];
  /** Answers taken in order for one "METHOD /path"; the last one repeats. */
  on(route: string, ...answers: Answer[]): FakeApi;
  calls(route: string): SentRequest[];
}

export function installFakeApi(): FakeApi {
  const routes = new Map<string, Answer[]>();
  const sent: SentRequest[] = [];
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
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = new URL(typeof input === "string" ? input : input instanceof URL ? input.href : input.url);
      const path = url.pathname.replace(/^.*?\/api\/v1/, "");
      const method = (init?.method ?? "GET").toUpperCase();
      const text = typeof init?.body === "string" ? init.body : undefined;
      const request: SentRequest = {
        method,
        path,
        query: url.searchParams,
        body: text === undefined ? undefined : JSON.parse(text),
      };
      sent.push(request);
      const answers = routes.get(`${method} ${path}`);
      if (!answers || answers.length === 0) {
        return new Response(JSON.stringify({ error: "not_found" }), { status: 404 });
      }
      const next = answers.length > 1 ? answers.shift()! : answers[0];
      const answer = typeof next === "function" ? await next(request) : next;
      if (answer.status === 204 || answer.body === undefined)
        return new Response(null, { status: answer.status === 200 ? 204 : answer.status });
      return new Response(JSON.stringify(answer.body), {
        status: answer.status,
        headers: { "Content-Type": "application/json" },
      });
    }),
  );
  return api;
}

export function deferred<T>(): { promise: Promise<T>; resolve: (value: T) => void; reject: (error: unknown) => void } {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
