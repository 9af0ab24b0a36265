// Local and session storage that never throws: a refused or full storage reads as empty and
// drops writes, which is what every owner of a device key wants.

export type StorageKind = "local" | "session";

function area(kind: StorageKind): Storage | null {
  try {
    const s = kind === "local" ? globalThis.localStorage : globalThis.sessionStorage;
    return s ?? null;
  } catch {
    return null;
  }
}

export function readText(key: string, kind: StorageKind = "local"): string | null {
  try {
    return area(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Returns false when the storage refused the write. */
export function writeText(key: string, value: string, kind: StorageKind = "local"): boolean {
  try {
    const s = area(kind);
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string, kind: StorageKind = "local"): void {
  try {
    area(kind)?.removeItem(key);
  } catch {
    // nothing to do: the value is unreachable either way
  }
}

/** The parsed JSON value under key; undefined when absent or unreadable. */
export function readJson(key: string, kind: StorageKind = "local"): unknown {
  const text = readText(key, kind);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown, kind: StorageKind = "local"): boolean {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return writeText(key, text, kind);
}
