// A long list that draws only the rows in view (journals, catalogues, ticket lists).
import { useLayoutEffect, useRef, type CSSProperties, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";

export interface VirtualListProps<T> {
  items: readonly T[];
  /** Expected row height in px; rows may measure themselves larger. */
  estimateSize: number;
  renderItem: (item: T, index: number) => ReactNode;
  getKey?: (item: T, index: number) => string | number;
  height?: number | string;
  overscan?: number;
  className?: string;
  style?: CSSProperties;
  "aria-label"?: string;
  /** Scroll position to start at (a list coming back to where the user left it). */
  initialOffset?: number;
  onScrollOffset?: (offset: number) => void;
}

export function VirtualList<T>(props: VirtualListProps<T>) {
  const { items, estimateSize, renderItem, getKey, height = "100%", overscan = 8 } = props;
  const parentRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => parentRef.current,
    estimateSize: () => estimateSize,
    overscan,
    getItemKey: getKey ? (i) => getKey(items[i], i) : undefined,
    initialOffset: props.initialOffset,
  });
  // Put the scroller where the list was left, once, before the first paint.
  const startAt = useRef(props.initialOffset);
  useLayoutEffect(() => {
    if (parentRef.current && startAt.current) parentRef.current.scrollTop = startAt.current;
  }, []);
  const rows = virtualizer.getVirtualItems();
  return (
    <div
      ref={parentRef}
      className={props.className}
      role="list"
      aria-label={props["aria-label"]}
      style={{ height, overflowY: "auto", contain: "strict", ...props.style }}
      onScroll={props.onScrollOffset ? (e) => props.onScrollOffset?.(e.currentTarget.scrollTop) : undefined}
    >
      <div style={{ height: virtualizer.getTotalSize(), position: "relative", width: "100%" }}>
        {rows.map((row) => (
          <div
            key={row.key}
            role="listitem"
            data-index={row.index}
            ref={virtualizer.measureElement}
            style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${row.start}px)` }}
          >
            {renderItem(items[row.index], row.index)}
          </div>
        ))}
      </div>
    </div>
  );
}
