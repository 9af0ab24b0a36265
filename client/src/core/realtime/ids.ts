// Random ids of this page: the session id the server tells tabs apart by, and the tab id of the
// leader election.

function randomBase36(length: number): string {
  let out = "";
  while (out.length < length) out += Math.random().toString(36).slice(2);
  return out.slice(0, length);
}

/** A random UUID, or "s" + base-36 time + ten random base-36 characters where UUIDs are missing. */
export function makePageSessionId(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c && typeof c.randomUUID === "function") {
    try {
      return c.randomUUID();
    } catch {
      // Insecure contexts have crypto without randomUUID working; fall through.
    }
  }
  return `s${Date.now().toString(36)}${randomBase36(10)}`;
}

export function makeTabId(): string {
  return randomBase36(12);
}
