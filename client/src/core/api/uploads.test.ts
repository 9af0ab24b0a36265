import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetDevice, session, signIn } from "../testing/accounts";
import {
  FakeXhr,
  fakeFetch,
  fakeXhr,
  json,
  type SentRequest,
  type XhrCall,
  type XhrOutcome,
} from "../testing/fake_http";
import { ApiError, uploadFile, uploadResumable, uploadWithProgress } from ".";
import { resetUploadState } from "./uploads";

const MiB = 1024 * 1024;

function fileOf(bytes: number, name = "video.mp4"): File {
  return new File([new Uint8Array(bytes)], name, { type: "video/mp4" });
}

beforeEach(() => {
  resetDevice();
  resetUploadState();
  signIn([session("u1", "c1", "a")]);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("uploadFile", () => {
  it("posts the form with file, context and type", async () => {
    const sent = fakeFetch(() => json(200, { key: "k1" }));
    const file = fileOf(10, "a.jpg");
    await expect(uploadFile(file)).resolves.toEqual({ key: "k1" });
    const form = sent[0].body as FormData;
    expect(sent[0]).toMatchObject({ method: "POST", path: "/upload" });
    expect([form.get("context"), form.get("type"), (form.get("file") as File).name]).toEqual([
      "ticket",
      "ticket",
      "a.jpg",
    ]);
  });
});

describe("uploadWithProgress", () => {
  it("reports progress and gives the answer", async () => {
    const calls = fakeXhr((_call, xhr) => {
      xhr.progress(50, 100);
      return { status: 201, text: JSON.stringify({ fileKey: "f" }) };
    });
    const progress: Array<[number, number]> = [];
    const { result } = uploadWithProgress(fileOf(100), undefined, (s, t) => progress.push([s, t]));
    await expect(result).resolves.toEqual({ fileKey: "f" });
    expect(progress[0]).toEqual([50, 100]);
    expect(calls[0].headers.authorization).toBe("Bearer access-a");
    expect((calls[0].body as FormData).get("context")).toBe("chat");
  });

  it.each<[string, Parameters<typeof fakeXhr>[0], object]>([
    ["an empty answer", () => ({ status: 200, text: "" }), {}],
    ["unreadable JSON", () => ({ status: 200, text: "<html>" }), { message: "Не удалось разобрать ответ загрузки." }],
    [
      "an error body",
      () => ({ status: 413, text: '{"error":"file too large"}' }),
      { status: 413, message: "file too large" },
    ],
    ["a bare status", () => ({ status: 502, text: "" }), { status: 502, message: "Загрузка не удалась (502)." }],
    [
      "no answer",
      () => "network-error",
      { status: 0, message: "Не удалось загрузить файл: нет соединения с сервером." },
    ],
  ])("handles %s", async (_name, handler, expected) => {
    fakeXhr(handler);
    const outcome = await uploadWithProgress(fileOf(10)).result.catch((e: unknown) => e);
    if (Object.keys(expected).length === 0) expect(outcome).toEqual({});
    else expect(outcome).toMatchObject({ name: "ApiError", ...expected });
  });

  it("abort cancels the request with the abort error", async () => {
    fakeXhr(() => "hang");
    const handle = uploadWithProgress(fileOf(10));
    handle.abort();
    await expect(handle.result).rejects.toMatchObject({ name: "AbortError", message: "Отменено" });
  });
});

/** A resumable upload server kept in memory; hooks change single answers. */
function resumableServer(
  options: {
    completeAnswers?: Array<(req: SentRequest) => ReturnType<typeof json> | null>;
    init?: (req: SentRequest) => ReturnType<typeof json> | null;
    part?: (call: XhrCall, attempt: number) => XhrOutcome | null;
  } = {},
) {
  const state = { sessions: 0, parts: new Map<string, Set<number>>(), deleted: [] as string[] };
  const attempts = new Map<string, number>();
  const completes = [...(options.completeAnswers ?? [])];
  const sent = fakeFetch((req) => {
    if (req.path === "/upload/resumable/init") {
      const custom = options.init?.(req);
      if (custom) return custom;
      const id = `s${++state.sessions}`;
      state.parts.set(id, new Set());
      return json(200, { sessionId: id, chunkSize: (req.body as { chunkSize: number }).chunkSize, uploadedParts: [] });
    }
    const m = /^\/upload\/resumable\/([^/]+)(\/complete)?$/.exec(req.path);
    if (m && req.method === "DELETE") {
      state.deleted.push(m[1]);
      state.parts.delete(m[1]);
      return json(204);
    }
    if (m && m[2]) {
      const custom = completes.shift()?.(req);
      if (custom) return custom;
      return json(200, { key: `key-${m[1]}` });
    }
    if (m && req.method === "GET") {
      const parts = state.parts.get(m[1]);
      if (!parts) return json(404, {});
      return json(200, { status: "uploading", parts: [...parts].map((partNumber) => ({ partNumber })) });
    }
    return json(404, {});
  });
  const calls = fakeXhr((call) => {
    if (call.path === "/upload") return { status: 200, text: '{"key":"one-shot"}' };
    const m = /^\/upload\/resumable\/([^/]+)\/parts\/(\d+)$/.exec(call.path);
    if (!m) return { status: 404 };
    const tag = `${m[1]}/${m[2]}`;
    const attempt = (attempts.get(tag) ?? 0) + 1;
    attempts.set(tag, attempt);
    const custom = options.part?.(call, attempt);
    if (custom) return custom;
    state.parts.get(m[1])?.add(Number(m[2]));
    return { status: 200 };
  });
  const partsSent = () =>
    calls.filter((c) => c.method === "PUT").map((c) => c.path.replace(/^\/upload\/resumable\//, ""));
  return { state, sent, calls, partsSent };
}

describe("uploadResumable", () => {
  beforeEach(() => localStorage.setItem("orvex-chat-parts", "1"));

  it("a 4 MiB file never takes the resumable path", async () => {
    const server = resumableServer();
    await expect(uploadResumable(fileOf(4 * MiB)).result).resolves.toEqual({ key: "one-shot" });
    expect(server.sent).toHaveLength(0);
    expect(server.calls.map((c) => c.path)).toEqual(["/upload"]);
  });

  it("takes the one-shot path when the feature is off", async () => {
    localStorage.removeItem("orvex-chat-parts");
    const server = resumableServer();
    await uploadResumable(fileOf(20 * MiB)).result;
    expect(server.sent).toHaveLength(0);
  });

  it("sends a 20 MiB file in parts of 8, 8 and 4 MiB and reports progress up to the size", async () => {
    const server = resumableServer();
    const progress: number[] = [];
    const size = 20 * MiB;
    const result = await uploadResumable(fileOf(size), "chat", (sent, total) => {
      expect(total).toBe(size);
      progress.push(sent);
    }).result;
    expect(result).toEqual({ key: "key-s1", url: "/api/v1/files/key-s1" });
    const init = server.sent[0];
    expect(init.body).toEqual({
      filename: "video.mp4",
      context: "chat",
      contentType: "video/mp4",
      size,
      chunkSize: 8 * MiB,
    });
    const puts = server.calls.filter((c) => c.method === "PUT");
    expect(puts.map((c) => [c.path, c.size])).toEqual([
      ["/upload/resumable/s1/parts/1", 8 * MiB],
      ["/upload/resumable/s1/parts/2", 8 * MiB],
      ["/upload/resumable/s1/parts/3", 4 * MiB],
    ]);
    expect(puts[0].headers.authorization).toBe("Bearer access-a");
    expect(progress[0]).toBe(0);
    expect(progress.at(-1)).toBe(size);
    expect(progress.every((p, i) => i === 0 || p >= progress[i - 1])).toBe(true);
    expect(server.sent.at(-1)).toMatchObject({ method: "POST", path: "/upload/resumable/s1/complete", body: {} });
  });

  it("runs at most three part sends at a time", async () => {
    const server = resumableServer();
    await uploadResumable(fileOf(50 * MiB)).result;
    expect(server.partsSent()).toHaveLength(7);
    expect(FakeXhr.maxOpen).toBe(3);
  });

  it('completing with "missing" [2] re-sends part 2 only', async () => {
    const server = resumableServer({
      completeAnswers: [() => json(400, { error: "parts incomplete", missing: [2] })],
    });
    await expect(uploadResumable(fileOf(20 * MiB)).result).resolves.toMatchObject({ key: "key-s1" });
    expect(server.partsSent()).toEqual(["s1/parts/1", "s1/parts/2", "s1/parts/3", "s1/parts/2"]);
    expect(server.sent.map((r) => `${r.method} ${r.path}`)).toEqual([
      "POST /upload/resumable/init",
      "POST /upload/resumable/s1/complete",
      "GET /upload/resumable/s1",
      "POST /upload/resumable/s1/complete",
    ]);
  });

  it('completing with "missing" [-1] deletes the session and starts a new one', async () => {
    const server = resumableServer({
      completeAnswers: [() => json(400, { error: "parts incomplete", missing: [-1] })],
    });
    await expect(uploadResumable(fileOf(9 * MiB)).result).resolves.toMatchObject({ key: "key-s2" });
    expect(server.state.deleted).toEqual(["s1"]);
    expect(server.partsSent()).toEqual(["s1/parts/1", "s1/parts/2", "s2/parts/1", "s2/parts/2"]);
  });

  it("gives up after three rounds with parts still missing", async () => {
    const incomplete = () => json(400, { error: "parts incomplete", missing: [1] });
    resumableServer({ completeAnswers: [incomplete, incomplete, incomplete] });
    await expect(uploadResumable(fileOf(9 * MiB)).result).rejects.toMatchObject({
      status: 400,
      message: "parts incomplete",
    });
  });

  it("a retry with the same file resumes its session and sends only what is missing", async () => {
    const server = resumableServer({
      part: (call, attempt) => (call.path.endsWith("/parts/3") && attempt === 1 ? { status: 403 } : null),
    });
    const file = fileOf(20 * MiB);
    await expect(uploadResumable(file).result).rejects.toMatchObject({
      status: 403,
      message: "Часть 3 не загружена (403).",
    });
    await expect(uploadResumable(file).result).resolves.toMatchObject({ key: "key-s1" });
    expect(server.state.sessions).toBe(1);
    expect(server.partsSent().slice(-1)).toEqual(["s1/parts/3"]);
    expect(server.sent.filter((r) => r.method === "GET").map((r) => r.path)).toEqual(["/upload/resumable/s1"]);
  });

  it("a remembered session the server reports completed finishes at once", async () => {
    const server = resumableServer({
      part: (call, attempt) => (call.path.endsWith("/parts/2") && attempt === 1 ? { status: 400 } : null),
    });
    const file = fileOf(9 * MiB);
    await uploadResumable(file).result.catch(() => undefined);
    server.sent.length = 0;
    fakeFetch(() => json(200, { status: "completed", key: "done-key", url: "https://files/x" }));
    await expect(uploadResumable(file).result).resolves.toEqual({ key: "done-key", url: "https://files/x" });
  });

  it("an instant answer finishes without parts", async () => {
    const server = resumableServer({ init: () => json(200, { instant: true, key: "same" }) });
    await expect(uploadResumable(fileOf(6 * MiB)).result).resolves.toMatchObject({ key: "same" });
    expect(server.partsSent()).toEqual([]);
  });

  it.each([
    ["404 on init", 404],
    ["405 on init", 405],
    ["501 on init", 501],
  ])("%s switches resumable uploads off for the page", async (_name, status) => {
    const server = resumableServer({ init: () => json(status, {}) });
    await expect(uploadResumable(fileOf(6 * MiB)).result).resolves.toEqual({ key: "one-shot" });
    await uploadResumable(fileOf(6 * MiB)).result;
    expect(server.sent.filter((r) => r.path === "/upload/resumable/init")).toHaveLength(1);
    expect(server.calls.map((c) => c.path)).toEqual(["/upload", "/upload"]);
  });

  it.each([
    [{}, "Сервер не начал загрузку."],
    [{ sessionId: "s" }, "Сервер не начал загрузку."],
  ])("an init answer %j fails with %j", async (body, message) => {
    resumableServer({ init: () => json(200, body) });
    await expect(uploadResumable(fileOf(6 * MiB)).result).rejects.toMatchObject({ status: 500, message });
  });

  it("a completion without a key fails", async () => {
    resumableServer({ completeAnswers: [() => json(200, {})] });
    await expect(uploadResumable(fileOf(6 * MiB)).result).rejects.toMatchObject({
      status: 500,
      message: "Сервер не вернул ключ файла.",
    });
  });

  it("retries a failing part with growing back-off", async () => {
    vi.useFakeTimers();
    const server = resumableServer({
      part: (_call, attempt) => (attempt <= 2 ? { status: attempt === 1 ? 503 : 0 } : null),
    });
    let done = false;
    const upload = uploadResumable(fileOf(6 * MiB)).result.then((r) => {
      done = true;
      return r;
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(server.partsSent()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(server.partsSent()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(server.partsSent()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(server.partsSent()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    await expect(upload).resolves.toMatchObject({ key: "key-s1" });
    expect(done).toBe(true);
  });

  it("a part fails at once with the no-connection error when the browser is offline", async () => {
    resumableServer({ part: () => "network-error" });
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    await expect(uploadResumable(fileOf(6 * MiB)).result).rejects.toMatchObject({
      status: 0,
      message: "Не удалось загрузить файл: нет соединения с сервером.",
    });
  });

  it("renews once when a part is refused with 401", async () => {
    const server = resumableServer({
      part: (call, attempt) =>
        attempt === 1 && call.headers.authorization === "Bearer access-a" ? { status: 401 } : null,
    });
    const refresh = vi.fn();
    const base = globalThis.fetch;
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      if (String(url).endsWith("/auth/refresh")) {
        refresh();
        return json(200, {
          access_token: "access-b",
          refresh_token: "refresh-b",
          user: { id: "u1" },
          company: "c1",
        });
      }
      return base(url, init);
    });
    await expect(uploadResumable(fileOf(6 * MiB)).result).resolves.toMatchObject({ key: "key-s1" });
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(server.calls.filter((c) => c.method === "PUT").map((c) => c.headers.authorization)).toEqual([
      "Bearer access-a",
      "Bearer access-b",
    ]);
  });

  it("abort cancels the sends and deletes the remembered session", async () => {
    const server = resumableServer({ part: () => "hang" });
    const handle = uploadResumable(fileOf(20 * MiB));
    await vi.waitFor(() => expect(server.sent.some((r) => r.path === "/upload/resumable/init")).toBe(true));
    await vi.waitFor(() => expect(FakeXhr.open).toBe(3));
    handle.abort();
    await expect(handle.result).rejects.toMatchObject({ name: "AbortError" });
    expect(FakeXhr.open).toBe(0);
    await vi.waitFor(() => expect(server.state.deleted).toEqual(["s1"]));
  });

  it("other failures of the JSON calls carry the body's error", async () => {
    resumableServer({ init: () => json(413, { error: "too large" }) });
    const error = await uploadResumable(fileOf(6 * MiB)).result.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 413, message: "too large" });
  });
});
