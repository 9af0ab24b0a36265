// Keeps the cabinet's theme on what the appearance document asks for: on every change of the
// document, every minute (the night window), and when the system's preference changes; and the
// switch that turns the theme over.
import type { AppearanceDocument, AppearancePatch } from "./merge";
import { mergeDocument } from "./merge";
import { themeFor, type Theme } from "./theme";

export interface ThemeControlDeps {
  document(): AppearanceDocument;
  subscribe(listener: () => void): () => void;
  apply(patch: AppearancePatch): void;
  /** Draws the theme (the core's theme hook). */
  show(theme: Theme): void;
  /** Runs a change of the theme, animated where the browser allows it. */
  transition(change: () => void): void;
  now(): Date;
  systemDark(): boolean;
  onSystemChange(listener: () => void): () => void;
}

export const REEVALUATE_MS = 60_000;

/**
 * What the switch writes. Dark: `night.forced` true. Light: `night.forced` null and, when the
 * schedule or the system would still give dark, `night.auto.mode` "disabled".
 */
export function switchPatch(document: AppearanceDocument, now: Date, systemDark: boolean): AppearancePatch {
  if (themeFor(document, now, systemDark) === "light") return { night: { forced: true } };
  const light: AppearancePatch = { night: { forced: null } };
  if (themeFor(mergeDocument(document, light), now, systemDark) === "dark")
    return { night: { forced: null, auto: { mode: "disabled" } } };
  return light;
}

export class ThemeControl {
  private readonly deps: ThemeControlDeps;
  private timer: ReturnType<typeof setInterval> | null = null;
  private current: Theme | null = null;

  constructor(deps: ThemeControlDeps) {
    this.deps = deps;
  }

  start(): void {
    if (this.timer) return;
    this.deps.subscribe(() => this.evaluate());
    this.deps.onSystemChange(() => this.evaluate());
    this.timer = setInterval(() => this.evaluate(), REEVALUATE_MS);
    this.evaluate();
  }

  theme(): Theme {
    return themeFor(this.deps.document(), this.deps.now(), this.deps.systemDark());
  }

  evaluate(): void {
    const theme = this.theme();
    if (theme === this.current) return;
    this.current = theme;
    this.deps.show(theme);
  }

  /** Turns the theme over: writes the document and draws the result (through a transition). */
  toggle(): void {
    const patch = switchPatch(this.deps.document(), this.deps.now(), this.deps.systemDark());
    this.deps.transition(() => {
      this.deps.apply(patch);
      this.evaluate();
    });
  }
}
