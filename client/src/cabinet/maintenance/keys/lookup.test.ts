import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useLookup } from "./lookup";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe("a lookup keyed by its input and retries", () => {
  it("drops the answer for an older key and retries a failed load", async () => {
    const answers = new Map<string, ReturnType<typeof deferred<string>>>();
    const calls: string[] = [];
    const load = (key: string) => {
      calls.push(key);
      const d = deferred<string>();
      answers.set(`${key}#${calls.filter((k) => k === key).length}`, d);
      return d.promise;
    };
    const { result, rerender } = renderHook(({ key }: { key: string | null }) => useLookup(key, load), {
      initialProps: { key: "room-a" as string | null },
    });
    expect(result.current.status).toBe("loading");
    rerender({ key: "room-b" });
    await act(async () => answers.get("room-a#1")!.resolve("sets of a"));
    expect(result.current.status).toBe("loading");
    await act(async () => answers.get("room-b#1")!.reject(new Error("offline")));
    expect(result.current.status).toBe("failed");

    act(() => result.current.retry());
    expect(result.current.status).toBe("loading");
    await act(async () => answers.get("room-b#2")!.resolve("sets of b"));
    expect(result.current).toMatchObject({ status: "ready", data: "sets of b" });
    expect(calls).toEqual(["room-a", "room-b", "room-b"]);

    rerender({ key: null });
    expect(result.current.status).toBe("idle");
  });
});
