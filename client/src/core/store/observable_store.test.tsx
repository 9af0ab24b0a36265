import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ObservableStore, useStore } from ".";

describe("ObservableStore", () => {
  it("merges partials into a new object and calls each subscriber once, in order, even for no change", () => {
    const store = new ObservableStore({ a: 1, b: "x" });
    const calls: string[] = [];
    const first = () => calls.push("first");
    store.subscribe(first);
    store.subscribe(first);
    const stop = store.subscribe(() => calls.push("second"));
    const before = store.getState();
    store.setState({});
    expect(store.getState()).not.toBe(before);
    expect(store.getState()).toEqual(before);
    store.setState((s) => ({ a: s.a + 1 }));
    expect(store.getState()).toEqual({ a: 2, b: "x" });
    expect(calls).toEqual(["first", "second", "first", "second"]);
    stop();
    store.setState({ b: "y" });
    expect(calls.slice(4)).toEqual(["first"]);
  });

  it("a listener that unsubscribes another during the fan-out does not skip it this time", () => {
    const store = new ObservableStore({ n: 0 });
    const late = vi.fn();
    let stopLate = () => undefined as void;
    store.subscribe(() => stopLate());
    stopLate = store.subscribe(late);
    store.setState({ n: 1 });
    expect(late).toHaveBeenCalledTimes(1);
  });
});

describe("useStore", () => {
  it("redraws only when the selected value changes by identity", () => {
    const store = new ObservableStore({ count: 0, other: 0 });
    let renders = 0;
    function Count() {
      renders++;
      const count = useStore(store, (s) => s.count);
      return <span>{count}</span>;
    }
    const view = render(<Count />);
    const initial = renders;
    act(() => store.setState({ other: 1 }));
    expect(renders).toBe(initial);
    act(() => store.setState({ count: 5 }));
    expect(view.container.textContent).toBe("5");
    expect(renders).toBe(initial + 1);
  });
});
