import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { resetDevice } from "../testing/accounts";
import { fakeFetch, json } from "../testing/fake_http";
import { HANDOVER_KEY } from "../signin/provider";
import { LINKED, PrivacyScreen, UNLINK_FAILED } from "./PrivacyScreen";

beforeEach(() => resetDevice());
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  sessionStorage.clear();
});

const YANDEX = { provider: "yandex", linked_at: "2026-12-30T10:00:00Z" };

function open(url = "/cabinet/privacy/") {
  const navigate = vi.fn();
  render(<PrivacyScreen url={url} active navigate={navigate} />);
  return navigate;
}

describe("the privacy page's identity links", () => {
  it("finishes a return from the provider with the saved verifier, cleans the address and shows the link", async () => {
    sessionStorage.setItem(
      HANDOVER_KEY,
      JSON.stringify({
        state: "w.mine",
        verifier: "verifier-1",
        purpose: "link",
        search: "",
        pathname: "/cabinet/privacy/",
        redirectUri: "http://localhost/login/",
      }),
    );
    let linked = false;
    const sent = fakeFetch((r) => {
      if (r.path === "/auth/yandex/link") {
        linked = true;
        return json(200, { ok: true });
      }
      return json(200, { identities: linked ? [YANDEX] : [] });
    });
    const navigate = open("/cabinet/privacy/?code=c1&state=w.mine");
    expect(await screen.findByText(LINKED)).toBeTruthy();
    expect(await screen.findByText("Связан с 30.12.2026")).toBeTruthy();
    expect(sent.find((r) => r.path === "/auth/yandex/link")?.body).toEqual({
      code: "c1",
      codeVerifier: "verifier-1",
      redirectUri: "http://localhost/login/",
    });
    expect(navigate).toHaveBeenCalledWith("/cabinet/privacy/", true);
    expect(sessionStorage.getItem(HANDOVER_KEY)).toBeNull();
  });

  it("links nothing when the returned state is not the saved one", async () => {
    sessionStorage.setItem(
      HANDOVER_KEY,
      JSON.stringify({ state: "w.mine", verifier: "v", purpose: "link", search: "", pathname: "/cabinet/privacy/" }),
    );
    const sent = fakeFetch(() => json(200, { identities: [] }));
    open("/cabinet/privacy/?code=c1&state=w.theirs");
    expect(await screen.findByText("Не удалось подтвердить вход через Яндекс ID. Начните вход заново.")).toBeTruthy();
    expect(sent.some((r) => r.path === "/auth/yandex/link")).toBe(false);
    expect(await screen.findByText("Не связан")).toBeTruthy();
  });

  it("unlinks after a confirmation, and shows its own text when the refusal has no message", async () => {
    let answer = 500;
    let list = [YANDEX];
    const sent = fakeFetch((r) => {
      if (r.method === "DELETE") {
        if (answer !== 204) return json(answer, undefined);
        list = [];
        return json(204);
      }
      return json(200, { identities: list });
    });
    open();
    fireEvent.click(await screen.findByRole("button", { name: "Отвязать" }));
    const confirm = await screen.findByRole("dialog", { name: "Отвязать Яндекс ID?" });
    fireEvent.click(confirm.querySelector<HTMLButtonElement>(".ant-btn-dangerous")!);
    expect(await screen.findByText(UNLINK_FAILED)).toBeTruthy();
    expect(screen.getByText("Связан с 30.12.2026")).toBeTruthy();

    answer = 204;
    fireEvent.click(screen.getByRole("button", { name: "Отвязать" }));
    await screen.findByRole("dialog", { name: "Отвязать Яндекс ID?" });
    fireEvent.click(document.querySelector<HTMLButtonElement>(".ant-modal .ant-btn-dangerous")!);
    expect(await screen.findByText("Не связан")).toBeTruthy();
    expect(screen.getByText("Яндекс ID отвязан от аккаунта.")).toBeTruthy();
    expect(sent.filter((r) => r.method === "DELETE").map((r) => r.path)).toEqual([
      "/users/me/identities/yandex",
      "/users/me/identities/yandex",
    ]);
  });

  it("a failed load keeps the page with its own text and a retry", async () => {
    let fail = true;
    fakeFetch(() => (fail ? json(503, {}) : json(200, { identities: [] })));
    open();
    expect(await screen.findByText("Не удалось загрузить связанные аккаунты.")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    await waitFor(() => expect(screen.getByText("Не связан")).toBeTruthy());
  });
});
