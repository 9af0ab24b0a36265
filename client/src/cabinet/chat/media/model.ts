// The media loader's records and pure rules: the two kinds and their limits, the entry, the
// address without its token, the parts arithmetic and the back-off.

export type MediaKind = "media" | "avatar";

export interface KindLimits {
  /** Downloads running at once. */
  parallel: number;
  /** Entries kept in memory. */
  memory: number;
  /** The disk cache's name after "acct:<account id>:". */
  cacheName: string;
  /** Larger files are not written to the disk cache. */
  maxDiskFile: number;
  /** Bytes the disk cache may hold. */
  diskBudget: number;
}

const MIB = 1_048_576;

export const KINDS: Record<MediaKind, KindLimits> = {
  media: { parallel: 4, memory: 120, cacheName: "chat-media", maxDiskFile: 5 * MIB, diskBudget: 300 * MIB },
  avatar: { parallel: 6, memory: 400, cacheName: "chat-avatars", maxDiskFile: MIB, diskBudget: 50 * MIB },
};

/** Parts mode: part size, parts in flight, attempts per part, and the parts cache. */
export const PART_SIZE = MIB;
export const PARTS_IN_FLIGHT = 4;
export const PART_ATTEMPTS = 5;
export const PARTS_CACHE_NAME = "chat-media-parts";
export const PART_PARAM = "orvex-part";
export const PARTS_BUDGET = 500 * MIB;
export const PARTS_MAX_AGE_MS = 7 * 24 * 3600_000;

export const DISK_MAX_AGE_MS = 30 * 24 * 3600_000;
/** A stored file's use time is written again when it is older than this. */
export const USE_REFRESH_MS = 24 * 3600_000;
export const TIDY_DELAY_MS = 3_000;
/** A downloaded file waits at most this long for the downloads of its kind before it is stored. */
export const WRITE_DELAY_MS = 2_000;
/** Visibility counts as settled after this long without a change. */
export const SETTLE_MS = 350;
export const FIRST_ANSWER_MS = 60_000;
export const BETWEEN_CHUNKS_MS = 30_000;

export const USED_HEADER = "X-Orvex-Used";
export const SIZE_HEADER = "X-Orvex-Size";
export const SEGMENTED_HEADER = "x-orvex-segmented";

/** Waiter priorities: lower starts first; 3 never starts. */
export const PRIORITY = { pressed: 0, onScreen: 1, offScreen: 2, unsettled: 3 } as const;
export type Priority = 0 | 1 | 2 | 3;

export type EntryStatus = "idle" | "checking" | "queued" | "loading" | "waiting" | "done" | "gone" | "error";

/** What a view draws. */
export type MediaState =
  | { status: "idle" }
  | { status: "checking" }
  | { status: "loading"; progress: number }
  | { status: "done"; url: string }
  | { status: "gone" }
  | { status: "error" };

export interface Entry {
  /** Map key: the address without its token; view-once uses get their own entry. */
  id: string;
  key: string;
  kind: MediaKind;
  ours: boolean;
  ephemeral: boolean;
  status: EntryStatus;
  progress: number;
  parts: BlobPart[];
  got: number;
  total: number;
  type: string;
  failures: number;
  waiters: Map<number, Priority>;
  listeners: Set<number>;
  seq: number;
  probed: boolean;
  pinned: boolean;
  plain: boolean;
  blob: Blob | null;
  url: string | null;
  chunks: Map<number, Blob>;
  /** When it was last drawn or finished, for memory eviction. */
  used: number;
  fromNetwork: boolean;
}

/**
 * The address without its "token" query parameter and without a trailing "?" or "&"; relative
 * addresses are made absolute against `base`, since Cache Storage takes only http(s) keys.
 */
export function mediaKey(address: string, base?: string): string {
  let absolute = address;
  try {
    absolute = new URL(address, base).href;
  } catch {
    // not an address a URL can parse: kept as it is
  }
  const hash = absolute.indexOf("#");
  const withoutHash = hash < 0 ? absolute : absolute.slice(0, hash);
  const q = withoutHash.indexOf("?");
  if (q < 0) return withoutHash;
  const kept = withoutHash
    .slice(q + 1)
    .split("&")
    .filter((pair) => pair !== "" && decodeURIComponent(pair.split("=", 1)[0].replace(/\+/g, " ")) !== "token");
  const query = kept.join("&");
  return query === "" ? withoutHash.slice(0, q) : `${withoutHash.slice(0, q)}?${query}`;
}

/** The address carried the access token: requests send the bearer header instead. */
export function carriesToken(address: string): boolean {
  const q = address.indexOf("?");
  if (q < 0) return false;
  return new URLSearchParams(address.slice(q + 1).split("#", 1)[0]).has("token");
}

/** The address of one stored part (or of the "size" record) in the parts cache. */
export function partAddress(key: string, part: number | "size"): string {
  return `${key}${key.includes("?") ? "&" : "?"}${PART_PARAM}=${part}`;
}

/** min(30 s, 1 s × 2^(failures − 1)). */
export function backoffMs(failures: number): number {
  return Math.min(30_000, 1_000 * 2 ** Math.max(0, failures - 1));
}

/** Statuses a part (or a stream part) is tried again on. */
export function retryable(status: number): boolean {
  return status === 0 || status === 408 || status === 429 || status >= 500;
}

/** The number after the last "/" of a Content-Range; 0 when there is none ("*" or absent). */
export function totalOfContentRange(header: string | null): number {
  if (!header) return 0;
  const slash = header.lastIndexOf("/");
  if (slash < 0) return 0;
  const value = Number(header.slice(slash + 1).trim());
  return Number.isFinite(value) && value > 0 ? value : 0;
}

/** Bytes [from, to] (inclusive) of part `index` of a file of `total` bytes. */
export function partBounds(index: number, total: number): { from: number; to: number } {
  const from = index * PART_SIZE;
  return { from, to: Math.min(total, from + PART_SIZE) - 1 };
}

export function partCount(total: number): number {
  return Math.max(1, Math.ceil(total / PART_SIZE));
}

export function stateOf(entry: Entry | undefined): MediaState {
  if (!entry) return { status: "idle" };
  switch (entry.status) {
    case "done":
      return entry.url ? { status: "done", url: entry.url } : { status: "idle" };
    case "checking":
      return { status: "checking" };
    case "queued":
    case "loading":
    case "waiting":
      return { status: "loading", progress: entry.progress };
    case "gone":
      return { status: "gone" };
    case "error":
      return { status: "error" };
    default:
      return { status: "idle" };
  }
}
