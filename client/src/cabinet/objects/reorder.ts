// Order changes of objects and lifts. The server always gets the complete id list.

/** One step up (-1) or down (+1): swaps with the neighbour; null when there is none. */
export function moveStep(ids: readonly string[], id: string, delta: -1 | 1): string[] | null {
  const from = ids.indexOf(id);
  const to = from + delta;
  if (from < 0 || to < 0 || to >= ids.length) return null;
  const next = [...ids];
  next[from] = ids[to];
  next[to] = id;
  return next;
}

/**
 * Drag and drop: the dragged id goes before the drop target, or after it when the pointer is in
 * the lower half of the target row. Null when nothing changes.
 */
export function dropMove(
  ids: readonly string[],
  draggedId: string,
  targetId: string,
  lowerHalf: boolean,
): string[] | null {
  if (draggedId === targetId || !ids.includes(draggedId) || !ids.includes(targetId)) return null;
  const rest = ids.filter((id) => id !== draggedId);
  const at = rest.indexOf(targetId) + (lowerHalf ? 1 : 0);
  const next = [...rest.slice(0, at), draggedId, ...rest.slice(at)];
  return next.every((id, index) => id === ids[index]) ? null : next;
}

/** Records arranged by the sent ids; ids without a loaded record are dropped. */
export function arrangeByIds<T extends { id: string }>(records: readonly T[], ids: readonly string[]): T[] {
  const byId = new Map(records.map((record) => [record.id, record]));
  const arranged: T[] = [];
  for (const id of ids) {
    const record = byId.get(id);
    if (record) arranged.push(record);
  }
  return arranged;
}
