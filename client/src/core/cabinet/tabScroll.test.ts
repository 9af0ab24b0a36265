import { describe, expect, it } from "vitest";
import { TAB_MARGIN, hiddenSides, scrollToShow } from "./tabScroll";

describe("the tab strip's scroll", () => {
  // A strip 400 px wide over tabs 1,000 px long.
  it.each<[string, number, number, number, number]>([
    ["a tab in view stays where it is", 100, 200, 120, 100],
    ["a tab past the right edge comes in with room after it", 0, 500, 120, 500 + 120 + TAB_MARGIN - 400],
    ["a tab before the left edge comes in with room before it", 600, 300, 120, 300 - TAB_MARGIN],
    ["the first tab scrolls back to the start", 300, 0, 90, 0],
    ["a tab wider than the strip shows its start", 0, 500, 600, 500 - TAB_MARGIN],
  ])("%s", (_name, scrollLeft, left, width, expected) => {
    expect(scrollToShow(scrollLeft, 400, left, width)).toBe(expected);
  });

  it.each<[string, number, number, { before: boolean; after: boolean }]>([
    ["everything fits", 0, 300, { before: false, after: false }],
    ["more after", 0, 1000, { before: false, after: true }],
    ["more on both sides", 200, 1000, { before: true, after: true }],
    ["scrolled to the end", 600, 1000, { before: true, after: false }],
  ])("hidden sides: %s", (_name, scrollLeft, content, expected) => {
    expect(hiddenSides(scrollLeft, 400, content)).toEqual(expected);
  });
});
