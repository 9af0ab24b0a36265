import { describe, expect, it, vi } from "vitest";
import { HANDOVER_KEY, beginProviderSignIn, pkceChallenge, readProviderReturn, type Handover } from "./provider";

function handover(patch: Partial<Handover> = {}): Handover {
  return {
    state: "w.saved",
    verifier: "v".repeat(64),
    search: "?next=%2Fcabinet%2Ftickets%2F",
    company: null,
    purpose: "login",
    pathname: "/login/",
    ...patch,
  };
}

describe("PKCE and the hand-over", () => {
  it("derives the S256 challenge of RFC 7636", async () => {
    expect(await pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).toBe(
      "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
    );
  });

  it("saves verifier and state and sends only the challenge to the provider", async () => {
    sessionStorage.clear();
    const url = new URL(
      await beginProviderSignIn({
        authorizeUrl: "https://id.example/authorize?display=popup",
        clientId: "orvex-local",
        redirectUri: "https://orvex.ru/login",
        company: "demo",
        purpose: "login",
        location: { search: "?next=%2Fcabinet%2F", pathname: "/login/" },
        storage: sessionStorage,
      }),
    );
    const saved = JSON.parse(sessionStorage.getItem(HANDOVER_KEY) ?? "{}") as Handover;
    expect(saved.state).toMatch(/^w\.[A-Za-z0-9_-]{32}$/);
    expect(saved.verifier).toMatch(/^[A-Za-z0-9_-]{64}$/);
    expect(saved).toMatchObject({
      search: "?next=%2Fcabinet%2F",
      company: "demo",
      purpose: "login",
      pathname: "/login/",
    });
    const q = url.searchParams;
    expect(q.get("display")).toBe("popup");
    expect(q.get("response_type")).toBe("code");
    expect(q.get("state")).toBe(saved.state);
    expect(q.get("code_challenge")).toBe(await pkceChallenge(saved.verifier));
    expect(q.get("code_challenge_method")).toBe("S256");
    expect(url.toString()).not.toContain(saved.verifier);
  });
});

describe("the provider's return", () => {
  const cases: {
    name: string;
    search: string;
    pathname?: string;
    saved: Handover | null;
    expected: unknown;
    spent: boolean;
  }[] = [
    { name: "no state", search: "?code=1", saved: handover(), expected: { kind: "none" }, spent: false },
    {
      name: "a state of something else",
      search: "?code=1&state=abc",
      saved: handover(),
      expected: { kind: "none" },
      spent: false,
    },
    {
      name: "matching state",
      search: "?code=c1&state=w.saved",
      saved: handover({ company: "north" }),
      expected: { kind: "exchange", code: "c1", verifier: "v".repeat(64), company: "north" },
      spent: true,
    },
    {
      name: "tampered state",
      search: "?code=c1&state=w.other",
      saved: handover(),
      expected: { kind: "failed" },
      spent: true,
    },
    {
      name: "refused at the provider",
      search: "?error=access_denied&state=w.saved",
      saved: handover(),
      expected: { kind: "failed" },
      spent: true,
    },
    { name: "nothing saved", search: "?code=c1&state=w.saved", saved: null, expected: { kind: "failed" }, spent: true },
    {
      name: "linking an identity",
      search: "?code=c1&state=w.saved",
      saved: handover({ purpose: "link" }),
      expected: { kind: "redirect", url: "/cabinet/privacy/?code=c1&state=w.saved" },
      spent: false,
    },
    {
      name: "begun on the English page",
      search: "?code=c1&state=w.saved",
      saved: handover({ pathname: "/en/login/" }),
      expected: { kind: "redirect", url: "/en/login/?code=c1&state=w.saved" },
      spent: false,
    },
  ];
  it.each(cases)("$name", ({ search, pathname, saved, expected, spent }) => {
    sessionStorage.clear();
    if (saved) sessionStorage.setItem(HANDOVER_KEY, JSON.stringify(saved));
    const replace = vi.fn();
    expect(readProviderReturn({ pathname: pathname ?? "/login/", search }, sessionStorage, replace)).toEqual(expected);
    expect(sessionStorage.getItem(HANDOVER_KEY) === null).toBe(spent || !saved);
    // The address loses the provider's code and gets the query from before the round trip.
    if (spent) expect(replace).toHaveBeenCalledWith("/login/" + (saved ? saved.search : ""));
    else expect(replace).not.toHaveBeenCalled();
  });
});
