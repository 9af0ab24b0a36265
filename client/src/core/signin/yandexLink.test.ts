import { describe, expect, it, vi } from "vitest";
import { HANDOVER_KEY } from "./provider";
import { finishYandexLink, startYandexLink } from "./yandexLink";

describe("linking the identity provider", () => {
  it("round-trips with the purpose link and finishes with the saved verifier", async () => {
    sessionStorage.clear();
    const navigate = vi.fn();
    await startYandexLink({
      location: () => ({ pathname: "/cabinet/privacy/", search: "" }),
      navigate,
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
      location: () => ({ pathname: "/cabinet/privacy/", search }),
      link,
      replaceAddress: vi.fn(),
    });
    expect(result).toBe("linked");
    expect(link).toHaveBeenCalledWith({ code: "c9", codeVerifier: saved.verifier });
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
        location: () => ({ pathname: "/cabinet/privacy/", search: "?code=c&state=w.theirs" }),
        link,
        replaceAddress: vi.fn(),
      }),
    ).rejects.toThrow("Не удалось подтвердить вход через Яндекс ID. Начните вход заново.");
    expect(link).not.toHaveBeenCalled();
  });
});
