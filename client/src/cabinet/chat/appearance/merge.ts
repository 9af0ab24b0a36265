// The appearance document and its merge rule: a patch object is merged key by key, nested objects
// merge recursively, a null value deletes the key, any other value replaces it (arrays whole).
// Two patches combine by the same rule, except that the later patch's nulls are kept, so the
// combined patch still deletes what the later one deleted.

export type AppearanceDocument = Record<string, unknown>;
export type AppearancePatch = Record<string, unknown>;

/** The largest document, in bytes of its JSON text in UTF-8. */
export const MAX_DOCUMENT_BYTES = 15_360;

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The document with the patch merged in; neither argument is changed. */
export function mergeDocument(document: AppearanceDocument, patch: AppearancePatch): AppearanceDocument {
  const out: AppearanceDocument = { ...document };
  for (const [key, value] of Object.entries(patch)) {
    if (value === null) delete out[key];
    else if (isPlainObject(value)) {
      const current = out[key];
      out[key] = mergeDocument(isPlainObject(current) ? current : {}, value);
    } else out[key] = value;
  }
  return out;
}

/** One patch that does what `first` and then `second` do. */
export function combinePatches(first: AppearancePatch, second: AppearancePatch): AppearancePatch {
  const out: AppearancePatch = { ...first };
  for (const [key, value] of Object.entries(second)) {
    const earlier = out[key];
    if (isPlainObject(value) && isPlainObject(earlier)) out[key] = combinePatches(earlier, value);
    else out[key] = value;
  }
  return out;
}

/** Bytes of the text in UTF-8 (not its length in UTF-16 code units). */
export function utf8Bytes(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code < 0x80) bytes += 1;
    else if (code < 0x800) bytes += 2;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i += 1;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}

export function documentBytes(document: AppearanceDocument): number {
  return utf8Bytes(JSON.stringify(document));
}

/** Whether the document merged with the patch stays within the limit. */
export function fitsDocument(document: AppearanceDocument, patch: AppearancePatch): boolean {
  return documentBytes(mergeDocument(document, patch)) <= MAX_DOCUMENT_BYTES;
}
