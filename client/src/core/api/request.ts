import { AccountStore } from "../accounts/account_store";
import {
  ACCOUNT_CHANGED,
  ApiError,
  abortError,
  errorCodeOf,
  errorMessageFor,
  isAbortError,
  offlineError,
} from "./errors";
import { apiUrl } from "./url";

export type QueryValue = string | number | boolean | null | undefined;
export type Query = Record<string, QueryValue>;

export interface RequestOptions {
  method?: string;
  query?: Query;
  /** Any JSON value; absent means no body. */
  body?: unknown;
  /** A body sent as it is (form data, a file); no content type is set for it. */
  raw?: BodyInit;
  headers?: HeadersInit;
  signal?: AbortSignal;
  responseType?: "blob";
}

export const SESSION_EXPIRED_MESSAGE = "Сессия истекла. Войдите снова.";

/** Appends the non-empty query entries; a later equal name replaces an earlier one. */
export function withQuery(url: string, query: Query | undefined): string {
  if (!query) return url;
  const params = new URLSearchParams();
  for (const [name, value] of Object.entries(query)) {
    if (value === null || value === undefined || value === "") continue;
    params.set(name, String(value));
  }
  const text = params.toString();
  return text === "" ? url : `${url}${url.includes("?") ? "&" : "?"}${text}`;
}

function sameUser(a: { user: { id: unknown } | null; company: string | null }, b: typeof a): boolean {
  const id = (s: typeof a) => (s.user && s.user.id !== undefined && s.user.id !== null ? String(s.user.id) : null);
  return id(a) === id(b) && a.company === b.company;
}

async function send(url: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch (error) {
    if (isAbortError(error) || init.signal?.aborted) throw isAbortError(error) ? error : abortError();
    throw offlineError();
  }
}

/** The parsed JSON of an error answer; undefined when it has none. */
export async function readErrorBody(response: Response): Promise<unknown> {
  try {
    const text = await response.text();
    return text === "" ? undefined : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

/**
 * Sends a request with the current bearer token and renews the session once on 401. Resolves
 * with the last answer (which may still be a failure other than the first 401).
 */
export async function sendAuthorized(path: string, options: RequestOptions = {}): Promise<Response> {
  const before = AccountStore.snapshot();
  const sentToken = before.accessToken;
  const url = withQuery(apiUrl(path), options.query);
  let body: BodyInit | undefined;
  const baseHeaders = new Headers(options.headers);
  if (options.raw !== undefined) {
    body = options.raw;
  } else if (options.body !== undefined) {
    baseHeaders.set("Content-Type", "application/json");
    body = JSON.stringify(options.body);
  }
  const method = options.method ?? (body !== undefined ? "POST" : "GET");
  const initFor = (token: string | null): RequestInit => {
    const headers = new Headers(baseHeaders);
    if (token) headers.set("Authorization", `Bearer ${token}`);
    return { method, headers, body, signal: options.signal };
  };

  const first = await send(url, initFor(sentToken));
  if (first.status !== 401) return first;

  if (AccountStore.snapshot().accessToken !== sentToken) throw abortError(ACCOUNT_CHANGED);
  const renewed = await AccountStore.refresh();
  const after = AccountStore.snapshot();
  if (!sameUser(before, after)) throw abortError(ACCOUNT_CHANGED);
  if (renewed) return send(url, initFor(after.accessToken));
  void AccountStore.signOutCurrent(before.currentId);
  throw new ApiError(401, SESSION_EXPIRED_MESSAGE, undefined, await readErrorBody(first), { fromAnswer: false });
}

/** One call to the API server; resolves with the decoded answer (undefined for no content). */
export async function apiRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const response = await sendAuthorized(path, options);
  if (!response.ok) {
    const body = await readErrorBody(response);
    const code = errorCodeOf(body);
    if (response.status === 403 && code === "tenant_suspended") AccountStore.markSuspended();
    const answered = errorMessageFor(body);
    const message = answered || `Ошибка запроса (${response.status})`;
    throw new ApiError(response.status, message, code, body, { fromAnswer: answered !== "" });
  }
  if (response.status === 204) return undefined as T;
  if (options.responseType === "blob") return (await response.blob()) as T;
  const text = await response.text();
  if (text === "") return undefined as T;
  try {
    return JSON.parse(text) as T;
  } catch {
    // A success whose body is not JSON is handed over as text rather than lost.
    return text as T;
  }
}

export const apiClient = {
  get<T = unknown>(path: string, query?: Query, signal?: AbortSignal): Promise<T> {
    return apiRequest<T>(path, { method: "GET", query, signal });
  },
  post<T = unknown>(path: string, body?: unknown, signal?: AbortSignal): Promise<T> {
    return apiRequest<T>(path, { method: "POST", body, signal });
  },
  patch<T = unknown>(path: string, body?: unknown): Promise<T> {
    return apiRequest<T>(path, { method: "PATCH", body });
  },
  put<T = unknown>(path: string, body?: unknown): Promise<T> {
    return apiRequest<T>(path, { method: "PUT", body });
  },
  del<T = unknown>(path: string, query?: Query): Promise<T> {
    return apiRequest<T>(path, { method: "DELETE", query });
  },
  upload<T = unknown>(path: string, form: FormData): Promise<T> {
    return apiRequest<T>(path, { method: "POST", raw: form });
  },
};

/** An object URL of an image fetched with the bearer header; the caller revokes it. */
export async function fetchImageUrl(path: string, signal?: AbortSignal): Promise<string> {
  const url = apiUrl(path);
  const get = (token: string | null) =>
    send(url, { method: "GET", headers: token ? { Authorization: `Bearer ${token}` } : {}, signal });
  let response = await get(AccountStore.snapshot().accessToken);
  if (response.status === 401) {
    let renewed = false;
    try {
      renewed = await AccountStore.refresh();
    } catch (error) {
      if (isAbortError(error)) throw error;
    }
    if (renewed) response = await get(AccountStore.snapshot().accessToken);
  }
  if (!response.ok) {
    throw new ApiError(response.status, `Не удалось загрузить изображение (${response.status})`, undefined, undefined, {
      fromAnswer: false,
    });
  }
  return URL.createObjectURL(await response.blob());
}

export interface DownloadOptions {
  method?: string;
  body?: unknown;
  filename: string;
}

/** Fetches a file (POST unless told otherwise) and lets the browser save it under filename. */
export async function downloadFile(path: string, options: DownloadOptions): Promise<void> {
  const response = await sendAuthorized(path, { method: options.method ?? "POST", body: options.body });
  if (!response.ok) {
    const body = await readErrorBody(response);
    const error =
      body && typeof body === "object" && typeof (body as { error?: unknown }).error === "string"
        ? (body as { error: string }).error
        : "";
    const answered = errorMessageFor(body) || error;
    const message = answered || `Не удалось выгрузить файл (${response.status})`;
    throw new ApiError(response.status, message, undefined, body, { fromAnswer: answered !== "" });
  }
  const blob = await response.blob();
  const href = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = href;
  link.download = options.filename;
  link.style.display = "none";
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    URL.revokeObjectURL(href);
  }
}

/**
 * A raw answer of the API server for callers that read it themselves (document previews): the
 * bearer token, one renewal and one retry on 401, and the offline error when there is no answer.
 */
export function fetchOrOffline(path: string, options: RequestOptions = {}): Promise<Response> {
  return sendAuthorized(path, options);
}
