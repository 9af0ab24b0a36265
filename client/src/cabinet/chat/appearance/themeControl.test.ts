import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mergeDocument, type AppearanceDocument, type AppearancePatch } from "./merge";
import { themeFor } from "./theme";
import { REEVALUATE_MS, ThemeControl, switchPatch } from "./themeControl";

const noon = new Date(2027, 0, 15, 12, 0);
const night = new Date(2027, 0, 15, 23, 0);
const scheduled = { night: { auto: { mode: "scheduled", from: 1320, to: 540 } } };

describe("what the switch writes", () => {
  it.each([
    { name: "light by default → forced", doc: {}, now: noon, system: false, patch: { night: { forced: true } } },
    {
      name: "forced → forced removed",
      doc: { night: { forced: true } },
      now: noon,
      system: false,
      patch: { night: { forced: null } },
    },
    {
      name: "forced at night on a schedule → the schedule disabled too",
      doc: { night: { ...scheduled.night, forced: true } },
      now: night,
      system: false,
      patch: { night: { forced: null, auto: { mode: "disabled" } } },
    },
    {
      name: "dark by the schedule → disabled",
      doc: scheduled,
      now: night,
      system: false,
      patch: { night: { forced: null, auto: { mode: "disabled" } } },
    },
    {
      name: "dark by the system → disabled",
      doc: {},
      now: noon,
      system: true,
      patch: { night: { forced: null, auto: { mode: "disabled" } } },
    },
    {
      name: "light by a disabled schedule against a dark system → forced",
      doc: { night: { auto: { mode: "disabled" } } },
      now: noon,
      system: true,
      patch: { night: { forced: true } },
    },
  ])("$name", ({ doc, now, system, patch }) => {
    const written = switchPatch(doc, now, system);
    expect(written).toEqual(patch);
    // The switch always turns the theme over.
    expect(themeFor(mergeDocument(doc, written), now, system)).not.toBe(themeFor(doc, now, system));
  });
});

describe("the theme control", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function control(start: AppearanceDocument, clock: { now: Date }, transition = (change: () => void) => change()) {
    let doc = start;
    const listeners = new Set<() => void>();
    const shown: string[] = [];
    const system = { dark: false, listeners: new Set<() => void>() };
    const c = new ThemeControl({
      document: () => doc,
      subscribe: (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      apply: (patch: AppearancePatch) => {
        doc = mergeDocument(doc, patch);
        listeners.forEach((l) => l());
      },
      show: (t) => shown.push(t),
      transition,
      now: () => clock.now,
      systemDark: () => system.dark,
      onSystemChange: (l) => {
        system.listeners.add(l);
        return () => system.listeners.delete(l);
      },
    });
    return {
      c,
      shown,
      system,
      set: (next: AppearanceDocument) => {
        doc = next;
        listeners.forEach((l) => l());
      },
      doc: () => doc,
    };
  }

  it("follows the document, the clock each minute and the system", () => {
    const clock = { now: new Date(2027, 0, 15, 21, 58, 30) };
    const t = control(scheduled, clock);
    t.c.start();
    expect(t.shown).toEqual(["light"]);
    clock.now = new Date(2027, 0, 15, 22, 0, 5);
    vi.advanceTimersByTime(REEVALUATE_MS);
    expect(t.shown).toEqual(["light", "dark"]);
    t.set({ night: { auto: { mode: "automatic" } } });
    expect(t.shown).toEqual(["light", "dark", "light"]);
    t.system.dark = true;
    t.system.listeners.forEach((l) => l());
    expect(t.shown).toEqual(["light", "dark", "light", "dark"]);
  });

  it("toggles through the transition and shows the new theme", () => {
    const transition = vi.fn((change: () => void) => change());
    const t = control({}, { now: noon }, transition);
    t.c.start();
    t.c.toggle();
    expect(transition).toHaveBeenCalledTimes(1);
    expect(t.doc()).toEqual({ night: { forced: true } });
    expect(t.shown).toEqual(["light", "dark"]);
    t.c.toggle();
    expect(t.shown).toEqual(["light", "dark", "light"]);
  });
});
