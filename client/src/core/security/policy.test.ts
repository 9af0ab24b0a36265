import { describe, expect, it } from "vitest";
import { contentSecurityPolicy } from "./policy";

function directives(policy: string): Record<string, string[]> {
  return Object.fromEntries(
    policy.split("; ").map((d) => {
      const [name, ...values] = d.split(" ");
      return [name, values];
    }),
  );
}

describe("contentSecurityPolicy", () => {
  it("allows only the page's own origin without settings, and no framing of the site", () => {
    const d = directives(
      contentSecurityPolicy({ apiBase: "", mapStyleUrl: "", mapTileOrigins: "", callSignalingUrl: "" }),
    );
    expect(d["script-src"]).toEqual(["'self'"]);
    expect(d["connect-src"]).toEqual(["'self'"]);
    expect(d["worker-src"]).toEqual(["'self'", "blob:"]);
    expect(d["frame-ancestors"]).toEqual(["'none'"]);
    expect(d["object-src"]).toEqual(["'none'"]);
  });

  it("adds the API origin with its socket, the map hosts and the signalling server", () => {
    const d = directives(
      contentSecurityPolicy({
        apiBase: "https://api.orvex.ru/api/v1",
        mapStyleUrl: "https://maps.example/style.json?key=1",
        mapTileOrigins: "https://tiles.example, not a url ,https://glyphs.example/fonts",
        callSignalingUrl: "wss://calls.example/signal",
      }),
    );
    expect(d["connect-src"]).toEqual([
      "'self'",
      "https://api.orvex.ru",
      "wss://api.orvex.ru",
      "https://maps.example",
      "https://tiles.example",
      "https://glyphs.example",
      "wss://calls.example",
    ]);
    expect(d["img-src"]).toContain("https://tiles.example");
    expect(d["frame-src"]).toEqual(["'self'", "blob:", "https://api.orvex.ru"]);
    expect(d["media-src"]).toEqual(["'self'", "blob:", "https://api.orvex.ru"]);
  });

  it("treats a path base as the page's own origin", () => {
    const d = directives(
      contentSecurityPolicy({ apiBase: "/api/v1", mapStyleUrl: "", mapTileOrigins: "", callSignalingUrl: "" }),
    );
    expect(d["connect-src"]).toEqual(["'self'"]);
  });
});
