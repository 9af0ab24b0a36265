// The legal pages' addresses and the shape of a document's text.

/** The document type of a legal page's address ("/legal/privacy/" → "privacy"), else null. */
export function legalTypeOf(pathname: string): string | null {
  const match = /^\/legal\/([a-z0-9_-]+)\/?$/.exec(pathname);
  return match ? match[1] : null;
}

export type LegalBlock = { kind: "heading" | "paragraph"; text: string };

/**
 * The blocks of a document's text: paragraphs are separated by blank lines; a short numbered
 * line without a final full stop ("2. Цели обработки") is a heading.
 */
export function legalBlocks(body: string): LegalBlock[] {
  return body
    .split(/\n\s*\n/)
    .map((part) => part.trim())
    .filter((part) => part !== "")
    .map((text) => ({
      kind:
        /^\d+(\.\d+)*\.?\s+\S/u.test(text) && text.length <= 80 && !/[.!?…:;]$/u.test(text) && !text.includes("\n")
          ? "heading"
          : "paragraph",
      text,
    }));
}
