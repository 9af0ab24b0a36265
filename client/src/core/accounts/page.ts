// Page-level effects of the account store (full loads, closing the tab, rewriting the address),
// behind one seam so that they can be observed where a real navigation is impossible.

export interface PageEffects {
  load(url: string): void;
  closeTab(): void;
  replaceAddress(url: string): void;
}

const browserEffects: PageEffects = {
  load(url) {
    window.location.assign(url);
  },
  closeTab() {
    window.close();
  },
  replaceAddress(url) {
    window.history.replaceState(window.history.state, "", url);
  },
};

let current: PageEffects = browserEffects;

export function pageEffects(): PageEffects {
  return current;
}

/** Replaces the page effects (tests, the desktop shell); returns the function that restores them. */
export function setPageEffects(effects: PageEffects): () => void {
  const previous = current;
  current = effects;
  return () => {
    current = previous;
  };
}
