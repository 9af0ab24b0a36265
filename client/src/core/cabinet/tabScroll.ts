// The tab strip scrolls sideways when the open sections do not fit: the active tab is scrolled
// into view whenever it changes, and the strip says on which sides more tabs are hidden.
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from "react";

/** Room kept beside a tab scrolled into view, so its neighbour shows that the strip goes on. */
export const TAB_MARGIN = 24;

/** The strip's scroll position that shows the item [left, left + width), moving as little as possible. */
export function scrollToShow(scrollLeft: number, viewWidth: number, left: number, width: number): number {
  if (left - TAB_MARGIN < scrollLeft) return Math.max(0, left - TAB_MARGIN);
  if (left + width + TAB_MARGIN > scrollLeft + viewWidth) {
    // A tab wider than the strip shows its start.
    return Math.max(0, Math.min(left - TAB_MARGIN, left + width + TAB_MARGIN - viewWidth));
  }
  return scrollLeft;
}

export interface HiddenSides {
  before: boolean;
  after: boolean;
}

/** Whether tabs are hidden before or after the visible part of the strip. */
export function hiddenSides(scrollLeft: number, viewWidth: number, contentWidth: number): HiddenSides {
  return { before: scrollLeft > 1, after: scrollLeft + viewWidth < contentWidth - 1 };
}

/** One step of the strip's arrow buttons: most of the visible width. */
export function scrollStep(viewWidth: number): number {
  return Math.max(80, Math.round(viewWidth * 0.8));
}

/** Keeps the active tab in view and reports the hidden sides; `scrollBy` serves the arrows. */
export function useTabStripScroll(strip: RefObject<HTMLElement | null>, activeId: string, tabCount: number) {
  const [sides, setSides] = useState<HiddenSides>({ before: false, after: false });

  const measure = useCallback(() => {
    const el = strip.current;
    if (!el) return;
    const next = hiddenSides(el.scrollLeft, el.clientWidth, el.scrollWidth);
    setSides((prev) => (prev.before === next.before && prev.after === next.after ? prev : next));
  }, [strip]);

  useLayoutEffect(() => {
    const el = strip.current;
    const tab = el?.querySelector<HTMLElement>(`[data-tab-id="${CSS.escape(activeId)}"]`)?.parentElement;
    if (el && tab) {
      const box = tab.getBoundingClientRect();
      const left = box.left - el.getBoundingClientRect().left + el.scrollLeft;
      const target = scrollToShow(el.scrollLeft, el.clientWidth, left, box.width);
      if (target !== el.scrollLeft) el.scrollLeft = target;
    }
    measure();
  }, [strip, activeId, tabCount, measure]);

  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    el.addEventListener("scroll", measure, { passive: true });
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    window.addEventListener("resize", measure);
    return () => {
      el.removeEventListener("scroll", measure);
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [strip, measure]);

  const scrollBy = useCallback(
    (direction: -1 | 1) => {
      const el = strip.current;
      if (!el) return;
      el.scrollBy({ left: direction * scrollStep(el.clientWidth), behavior: "smooth" });
    },
    [strip],
  );

  return { sides, scrollBy };
}
