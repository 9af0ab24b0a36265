import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { fakeFetch, json } from "../testing/fake_http";
import { LegalPage } from "./LegalPage";
import { legalBlocks, legalTypeOf } from "./model";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const LIST = {
  documents: [
    { doc_type: "privacy", title: "Политика обработки персональных данных", version: "1.0", url: "/legal/privacy/" },
    { doc_type: "terms", title: "Пользовательское соглашение", version: "1.0", url: "/legal/terms/" },
  ],
};

describe("the legal pages", () => {
  it("show the named document with its headings and links to the others", async () => {
    const sent = fakeFetch((r) =>
      r.path === "/legal/documents"
        ? json(200, LIST)
        : json(200, { ...LIST.documents[0], published_at: "2026-05-01T09:00:00Z", body: "1. Цели\n\nВход в кабинет." }),
    );
    render(<LegalPage type="privacy" />);
    expect(
      await screen.findByRole("heading", { level: 1, name: "Политика обработки персональных данных" }),
    ).toBeTruthy();
    expect(screen.getByRole("heading", { level: 2, name: "1. Цели" })).toBeTruthy();
    expect(screen.getByText("Вход в кабинет.")).toBeTruthy();
    expect(screen.getByText("Редакция 1.0 от 01.05.2026")).toBeTruthy();
    const others = await screen.findByRole("navigation", { name: "Другие документы" });
    expect(others.querySelector("a")?.getAttribute("href")).toBe("/legal/terms/");
    expect(others.textContent).toBe("Пользовательское соглашение");
    expect(sent.map((r) => r.path)).toContain("/legal/documents/privacy");
  });

  it("say when there is no such document", async () => {
    fakeFetch((r) => (r.path === "/legal/documents" ? json(200, LIST) : json(404, { error: "document_not_found" })));
    render(<LegalPage type="offer" />);
    expect(await screen.findByRole("heading", { name: "Документ не найден" })).toBeTruthy();
    expect((await screen.findByRole("navigation", { name: "Другие документы" })).querySelectorAll("a")).toHaveLength(2);
  });

  it("show the page's own text for a failure without a message, and load again on «Повторить»", async () => {
    let fail = true;
    fakeFetch((r) =>
      r.path === "/legal/documents"
        ? json(200, LIST)
        : fail
          ? json(502, undefined)
          : json(200, { ...LIST.documents[1], published_at: "", body: "Текст." }),
    );
    render(<LegalPage type="terms" />);
    expect(await screen.findByText("Не удалось загрузить документ.")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByRole("heading", { level: 1, name: "Пользовательское соглашение" })).toBeTruthy();
  });

  it.each([
    ["/legal/terms/", "terms"],
    ["/legal/privacy", "privacy"],
    ["/legal/", null],
    ["/legal/a/b/", null],
    ["/cabinet/privacy/", null],
  ])("the address %s names the document %s", (path, type) => {
    expect(legalTypeOf(path)).toBe(type);
  });

  it("a short numbered line is a heading, a numbered sentence is not", () => {
    expect(legalBlocks("1. Общие положения\n\n1. Данные хранятся в России.\n\nТекст\nв две строки")).toEqual([
      { kind: "heading", text: "1. Общие положения" },
      { kind: "paragraph", text: "1. Данные хранятся в России." },
      { kind: "paragraph", text: "Текст\nв две строки" },
    ]);
  });
});
