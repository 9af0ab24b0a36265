import { describe, expect, it } from "vitest";
import { nextPath } from "./nextPath";

const q = (next: string) => `?next=${encodeURIComponent(next)}`;

describe("nextPath", () => {
  it.each([
    ["", false, "/cabinet/"],
    ["", true, "/staff/"],
    [q("/cabinet/objects/?id=5#lifts"), false, "/cabinet/objects/?id=5#lifts"],
    [q("/cabinet/tickets/?add=1&x=2"), false, "/cabinet/tickets/?x=2"],
    [q("/cabinet/tickets/?add=1"), false, "/cabinet/tickets/"],
    [q("/staff/companies/?add=1"), true, "/staff/companies/?add=1"],
    [q("//evil.example/cabinet/"), false, "/cabinet/"],
    [q("/\\evil.example"), false, "/cabinet/"],
    [q("https://evil.example/"), false, "/cabinet/"],
    [q("/login/?next=/cabinet/"), false, "/cabinet/"],
    [q("/en/login"), false, "/cabinet/"],
    [q("/auth/callback"), false, "/cabinet/"],
    [q("/loginhelp/"), false, "/loginhelp/"],
    [q("/staff/"), false, "/cabinet/"],
    [q("/cabinet/"), true, "/staff/"],
    [q("/cabinet/a b"), false, "/cabinet/"],
    ["?next=/%2F%2Fevil.example", false, "/cabinet/"],
    ["?next=/%E0%A4%A", false, "/cabinet/"],
    ["?next=/cabinet/%0Ax", false, "/cabinet/"],
  ])("%s (operator %s) → %s", (search, operator, expected) => {
    expect(nextPath(search, operator)).toBe(expected);
  });
});
