// Pure pieces shared by the common feed and the chat boxes: reading updates off the wire,
// merging batches and the in-order walk over held updates.
import type { Draft, RecordMap, Update, UpdateBatch } from "./types";
import { emptyBatch, isRecord } from "./types";

function isCount(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0;
}

/** The updates of a wire list that carry usable numbers; anything else is dropped. */
export function readUpdates(value: unknown): Update[] {
  if (!Array.isArray(value)) return [];
  const out: Update[] = [];
  for (const item of value) {
    if (!isRecord(item) || !isCount(item.pts) || !isCount(item.ptsCount)) continue;
    out.push(item as unknown as Update);
  }
  return out;
}

export function readMap(value: unknown): RecordMap {
  return isRecord(value) ? value : {};
}

/** A map of chat id to box number; entries that are not finite numbers of at least 0 are dropped. */
export function readBoxes(value: unknown): Record<string, number> | null {
  if (!isRecord(value)) return null;
  const out: Record<string, number> = {};
  for (const [chat, pts] of Object.entries(value)) if (isCount(pts)) out[chat] = pts;
  return out;
}

export function batchOf(source: Record<string, unknown>): UpdateBatch {
  return {
    updates: readUpdates(source.updates),
    messages: readMap(source.messages),
    chats: readMap(source.chats),
    drafts: readMap(source.drafts) as Record<string, Draft>,
  };
}

/** Adds a batch to a hold buffer: updates appended, record maps merged. */
export function mergeInto(held: UpdateBatch, more: UpdateBatch): UpdateBatch {
  if (held.updates.length === 0 && isEmptyMaps(held)) return more;
  return {
    updates: [...held.updates, ...more.updates],
    messages: { ...held.messages, ...more.messages },
    chats: { ...held.chats, ...more.chats },
    drafts: { ...held.drafts, ...more.drafts },
  };
}

function isEmptyMaps(batch: UpdateBatch): boolean {
  for (const map of [batch.messages, batch.chats, batch.drafts]) for (const _ in map) return false;
  return true;
}

function sortedByPts(updates: readonly Update[]): Update[] {
  for (let i = 1; i < updates.length; i += 1) {
    if (updates[i - 1].pts > updates[i].pts) return [...updates].sort((a, b) => a.pts - b.pts);
  }
  return updates as Update[];
}

export interface Walk {
  /** Contiguous updates that follow the held number, in order. */
  accepted: Update[];
  /** The number held after the accepted ones. */
  pts: number;
  /** Updates still above the new number, waiting for the gap to close. */
  rest: Update[];
}

/**
 * Walks held updates from the lowest number: drops those at or below the number held
 * (duplicates), takes each that directly follows it, stops at the first gap.
 */
export function walk(updates: readonly Update[], from: number): Walk {
  const sorted = sortedByPts(updates);
  const accepted: Update[] = [];
  let pts = from;
  for (const update of sorted) {
    if (update.pts <= pts) continue;
    if (update.pts - update.ptsCount !== pts) break;
    accepted.push(update);
    pts = update.pts;
  }
  return { accepted, pts, rest: sorted.filter((update) => update.pts > pts) };
}

/** The buffer left after a walk: the waiting updates with the maps, or nothing. */
export function remainder(held: UpdateBatch, rest: Update[]): UpdateBatch {
  return rest.length === 0 ? emptyBatch() : { ...held, updates: rest };
}

export function readNumber(storage: { getItem(key: string): string | null } | null, key: string): number | null {
  if (!storage) return null;
  try {
    const raw = storage.getItem(key);
    if (raw === null || raw.trim() === "") return null;
    const value = Number(raw);
    return Number.isFinite(value) && value >= 0 ? value : null;
  } catch {
    return null;
  }
}
