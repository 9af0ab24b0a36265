// The address field's suggestions: a 200 ms timer per change, only the latest request's answer
// counts, a failure empties the list.
import type { AddressSuggestion } from "../api";

export const SUGGEST_DELAY_MS = 200;

export interface SuggestState {
  items: AddressSuggestion[];
  open: boolean;
  highlight: number;
}

export class AddressSuggester {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  private abort: AbortController | null = null;

  constructor(
    private readonly fetch: (text: string, signal: AbortSignal) => Promise<AddressSuggestion[]>,
    private readonly show: (items: AddressSuggestion[]) => void,
  ) {}

  /** A change of text while the field has focus. */
  changed(text: string, lastPicked: string | null): void {
    this.cancel();
    if (text.trim().length < 3 || text === lastPicked) {
      this.show([]);
      return;
    }
    const generation = this.generation;
    this.timer = setTimeout(() => {
      this.timer = null;
      const abort = new AbortController();
      this.abort = abort;
      this.fetch(text, abort.signal).then(
        (items) => generation === this.generation && this.show(items),
        () => generation === this.generation && this.show([]),
      );
    }, SUGGEST_DELAY_MS);
  }

  cancel(): void {
    this.generation += 1;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.abort?.abort();
    this.abort = null;
  }
}

/** Arrow keys move the highlight cyclically. */
export function moveHighlight(current: number, count: number, delta: 1 | -1): number {
  if (count === 0) return -1;
  if (current < 0) return delta === 1 ? 0 : count - 1;
  return (current + delta + count) % count;
}

/** A street keeps the list open with ", " for the house number; a house closes it. */
export function pickText(item: AddressSuggestion): { text: string; house: boolean } {
  return item.houseGuid ? { text: item.value, house: true } : { text: `${item.value}, `, house: false };
}
