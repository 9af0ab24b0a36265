import { describe, expect, it, vi } from "vitest";
import { HANDOVER_KEY } from "./provider";
import { finishYandexLink, startYandexLink } from "./yandexLink";

describe("linking the identity provider", () => {
  it("round-trips with the purpose link and finishes with the saved verifier", async () => {
    sessionStorage.clear();
    const navigate = vi.fn();
    await startYandexLink({
      location: () => ({ pathname: "/cabinet/privacy/", search: "", origin: "http://localhost" }),
      navigate,
      desktop: () => false,
      methods: async () => ({
        yandexWeb: true,
        yandexClientId: "orvex-local",
        yandexRedirectUri: "http://localhost/login/",
      }),
    });
    const saved = JSON.parse(sessionStorage.getItem(HANDOVER_KEY)!) as {
      state: string;
      verifier: string;
      purpose: string;
    };
    expect(saved.purpose).toBe("link");
    expect(new URL(navigate.mock.calls[0][0] as string).searchParams.get("state")).toBe(saved.state);

    const link = vi.fn(async () => ({ ok: true }));
    const search = `?code=c9&state=${encodeURIComponent(saved.state)}`;
    const result = await finishYandexLink({
      location: () => ({ pathname: "/cabinet/privacy/", search, origin: "http://localhost" }),
      link,
      replaceAddress: vi.fn(),
    });
    expect(result).toBe("linked");
    expect(link).toHaveBeenCalledWith({
      code: "c9",
      codeVerifier: saved.verifier,
      redirectUri: "http://localhost/login/",
    });
    expect(sessionStorage.getItem(HANDOVER_KEY)).toBeNull();
  });

  it("links nothing when the state was swapped", async () => {
    sessionStorage.setItem(
      HANDOVER_KEY,
      JSON.stringify({ state: "w.mine", verifier: "v", purpose: "link", search: "", pathname: "/cabinet/privacy/" }),
    );
    const link = vi.fn();
    await expect(
      finishYandexLink({
        location: () => ({
          pathname: "/cabinet/privacy/",
          search: "?code=c&state=w.theirs",
          origin: "http://localhost",
        }),
        link,
        replaceAddress: vi.fn(),
      }),
    ).rejects.toThrow("Не удалось подтвердить вход через Яндекс ID. Начните вход заново.");
    expect(link).not.toHaveBeenCalled();
  });

  it.each([
    ["inside the shell returns through the public site", true, "https://orvex.ru/login"],
    ["in a browser on another origin is refused", false, null],
  ])("a return address on another origin: %s", async (_name, desktop, expected) => {
    sessionStorage.clear();
    const navigate = vi.fn();
    const start = startYandexLink({
      location: () => ({ pathname: "/cabinet/privacy/", search: "", origin: "orvex://app" }),
      navigate,
      desktop: () => desktop,
      methods: async () => ({
        yandexWeb: true,
        yandexClientId: "c",
        yandexRedirectUri: "http://127.0.0.1:8787/login/",
      }),
    });
    if (expected === null) {
      await expect(start).rejects.toThrow("Вход через Яндекс ID доступен на orvex.ru.");
      expect(navigate).not.toHaveBeenCalled();
    } else {
      await start;
      expect(new URL(navigate.mock.calls[0][0] as string).searchParams.get("redirect_uri")).toBe(expected);
      expect(JSON.parse(sessionStorage.getItem(HANDOVER_KEY)!).redirectUri).toBe(expected);
    }
  });
});
