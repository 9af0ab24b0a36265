import { describe, expect, it } from "vitest";
import { answerStreamMessage, streamAddress } from "./stream";
import { bytes, fileAddress, testLoader } from "./testing/fakes";
import { PART_SIZE } from "./model";

describe("stream address", () => {
  const { address, key } = fileAddress("clip.mp4");
  const rows: Array<[string, boolean, string | null, string]> = [
    [
      "parts on, stream worker in control",
      true,
      "https://api.test/sw.js?stream=1",
      "/cabinet/__stream/" + encodeURIComponent(key),
    ],
    ["parts off", false, "https://api.test/sw.js?stream=1", address],
    ["no worker in control", true, null, address],
    ["the push worker without stream mode", true, "https://api.test/sw.js", address],
  ];
  it.each(rows)("%s", (_name, partsOn, script, expected) => {
    const result = streamAddress(address, {
      partsOn: () => partsOn,
      controllerScript: () => script,
      baseUrl: () => "https://api.test/",
    });
    expect(result).toBe(expected);
    if (result !== address) expect(result).not.toContain("token");
  });
});

describe("stream parts for the worker", () => {
  it("answers over the message port with the part's bytes, and refuses a malformed request", async () => {
    const t = testLoader();
    const f = fileAddress("clip.mp4");
    const total = PART_SIZE + 5000;
    t.server.add(f.key, { bytes: bytes(total), type: "video/mp4" });
    const posted: unknown[] = [];
    const port = { postMessage: (m: unknown) => posted.push(m) } as unknown as MessagePort;
    await answerStreamMessage(t.loader, { type: "orvex-stream-part", url: f.key, start: PART_SIZE + 10 }, port);
    await answerStreamMessage(t.loader, { type: "orvex-stream-part", url: 5 }, port);
    await answerStreamMessage(t.loader, { type: "something-else" }, port);
    expect(posted).toHaveLength(2);
    expect(posted[0]).toMatchObject({ ok: true, total, offset: PART_SIZE, type: "video/mp4" });
    expect((posted[0] as { bytes: ArrayBuffer }).bytes.byteLength).toBe(5000);
    expect(posted[1]).toEqual({ ok: false, status: 400 });
    expect(t.server.requests.every((r) => r.authorization === "Bearer tok-1")).toBe(true);
  });
});
