import { cleanup, render, screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { lazySection } from "./lazy";

afterEach(cleanup);

describe("a part drawn on demand", () => {
  it("is fetched only when drawn, draws nothing until it is here, and after a failed fetch the next drawing tries again", async () => {
    let fetches = 0;
    const section = lazySection(async () => {
      fetches += 1;
      if (fetches === 1) throw new TypeError("Failed to fetch dynamically imported module");
      return { Palette: (props: { query: string }) => <p>Палитра: {props.query}</p> };
    });
    const Palette = section.part((m) => m.Palette);
    const view = render(<div data-testid="host" />);
    expect(fetches).toBe(0);

    view.rerender(<Palette query="за" />);
    await act(async () => undefined);
    expect(fetches).toBe(1);
    expect(view.container.textContent).toBe("");

    view.rerender(<Palette query="заявки" />);
    expect(await screen.findByText("Палитра: заявки")).toBeTruthy();
    expect(fetches).toBe(2);
  });
});
