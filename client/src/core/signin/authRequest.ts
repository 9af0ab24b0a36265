import { apiUrl } from "../api";
export { withQuery } from "../api";
import { AuthError, NETWORK_CODE, NETWORK_MESSAGE, authErrorMessage, isAbort } from "./errors";

export type AuthBody = Record<string, unknown>;

/**
 * A call to one of the "/auth/…" endpoints. These run before any session exists, so no bearer
 * token is ever attached, and the browser cache is bypassed because answers carry secrets.
 */
export async function authRequest<T = AuthBody>(
  path: string,
  body?: AuthBody,
  signal?: AbortSignal,
  forcePost = false,
): Promise<T> {
  const post = body !== undefined || forcePost;
  const init: RequestInit = {
    method: post ? "POST" : "GET",
    cache: "no-store",
    signal,
    headers: body !== undefined ? { "Content-Type": "application/json" } : undefined,
    body: body !== undefined ? JSON.stringify(body) : undefined,
  };
  let response: Response;
  try {
    response = await fetch(apiUrl(path), init);
  } catch (error) {
    if (isAbort(error) || signal?.aborted) throw error;
    throw new AuthError(NETWORK_MESSAGE, NETWORK_CODE);
  }
  let data: AuthBody = {};
  try {
    const text = await response.text();
    const parsed: unknown = text ? JSON.parse(text) : {};
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) data = parsed as AuthBody;
  } catch (error) {
    if (isAbort(error) || signal?.aborted) throw error;
    data = {};
  }
  if (!response.ok) {
    const code = typeof data.error === "string" ? data.error : undefined;
    throw new AuthError(authErrorMessage(code, response.status, path, data), code, response.status, data);
  }
  return data as T;
}
