import { describe, expect, it } from "vitest";
import { resolveApiBase, resolvePublicSiteUrl, shellApiBase } from "./config";

describe("resolveApiBase", () => {
  const page = { protocol: "http:", origin: "http://127.0.0.1:9000" };
  const shell = { protocol: "orvex:", origin: "orvex://app" };

  it.each<[string, string, { protocol: string; origin: string } | undefined, string]>([
    ["the build setting wins", "https://api.example.ru/api/v1/", page, "https://api.example.ru/api/v1"],
    ["a setting without the prefix gets it", "https://api.example.ru", shell, "https://api.example.ru/api/v1"],
    ["a path setting hangs under the page", "/api/v1", page, "http://127.0.0.1:9000/api/v1"],
    ["an http(s) page uses its own origin", "", page, "http://127.0.0.1:9000/api/v1"],
    ["the shell's scheme uses the local server", "", shell, "http://127.0.0.1:8787/api/v1"],
    ["no page at all uses the local server", "", undefined, "http://127.0.0.1:8787/api/v1"],
  ])("%s", (_name, configured, loc, expected) => {
    expect(resolveApiBase(configured, loc)).toBe(expected);
  });
});

describe("shellApiBase", () => {
  it.each<[string, unknown, string]>([
    ["the shell's value", { __ORVEX_API_BASE__: " http://127.0.0.1:8790 " }, "http://127.0.0.1:8790"],
    ["nothing handed over", {}, ""],
    ["not a text", { __ORVEX_API_BASE__: 8790 }, ""],
    ["no page", undefined, ""],
  ])("%s", (_name, page, expected) => {
    expect(shellApiBase(page)).toBe(expected);
  });

  it("the shell's value wins over the build's on the shell's scheme", () => {
    const base = shellApiBase({ __ORVEX_API_BASE__: "http://127.0.0.1:8790" }) || "https://api.example.ru";
    expect(resolveApiBase(base, { protocol: "orvex:", origin: "orvex://app" })).toBe("http://127.0.0.1:8790/api/v1");
  });
});

describe("resolvePublicSiteUrl", () => {
  it.each<[string, string, { protocol: string; origin: string } | undefined, string]>([
    [
      "the build setting wins",
      "https://site.example.ru/",
      { protocol: "http:", origin: "http://127.0.0.1:9000" },
      "https://site.example.ru",
    ],
    [
      "an http(s) page uses its own origin",
      "",
      { protocol: "http:", origin: "http://127.0.0.1:9000" },
      "http://127.0.0.1:9000",
    ],
    ["the shell's scheme uses the public site", "", { protocol: "orvex:", origin: "orvex://app" }, "https://orvex.ru"],
  ])("%s", (_name, configured, loc, expected) => {
    expect(resolvePublicSiteUrl(configured, loc)).toBe(expected);
  });
});
