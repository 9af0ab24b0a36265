import { afterEach, describe, expect, it, vi } from "vitest";
import { cabinetTheme, changeThemeWithTransition, restoreCabinetTheme, setCabinetTheme } from "./theme";

const page = document as unknown as { startViewTransition?: (update: () => void) => unknown };

afterEach(() => {
  delete page.startViewTransition;
  vi.unstubAllGlobals();
  setCabinetTheme("light");
});

function reducedMotion(reduce: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: reduce && query.includes("reduce") }));
}

describe("the cabinet theme", () => {
  it("marks the root element", () => {
    setCabinetTheme("dark");
    expect(cabinetTheme.getState().theme).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(document.documentElement.style.colorScheme).toBe("dark");
  });

  it("starts the next page in the theme shown last", () => {
    setCabinetTheme("dark");
    cabinetTheme.setState({ theme: "light" });
    restoreCabinetTheme();
    expect(cabinetTheme.getState().theme).toBe("dark");
    localStorage.setItem("orvex-cabinet-theme", "purple");
    restoreCabinetTheme();
    expect(cabinetTheme.getState().theme).toBe("dark");
  });

  it.each([
    { name: "no view transitions (the shell's engine)", has: false, reduce: false, animated: false },
    { name: "view transitions but reduced motion", has: true, reduce: true, animated: false },
    { name: "view transitions and motion allowed", has: true, reduce: false, animated: true },
  ])("$name", ({ has, reduce, animated }) => {
    reducedMotion(reduce);
    const start = vi.fn((update: () => void) => update());
    if (has) page.startViewTransition = start;
    const change = vi.fn(() => setCabinetTheme("dark"));
    changeThemeWithTransition(change);
    expect(change).toHaveBeenCalledTimes(1);
    expect(start).toHaveBeenCalledTimes(animated ? 1 : 0);
    expect(document.documentElement.dataset.theme).toBe("dark");
  });
});
