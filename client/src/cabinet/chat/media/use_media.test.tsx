import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { bytes, fileAddress, testLoader, type TestLoader } from "./testing/fakes";
import { useMediaFile, type UseMediaOptions } from "./use_media";

function Photo({ address, ...options }: { address: string } & UseMediaOptions) {
  const { state, start, cancel } = useMediaFile(address, options);
  return (
    <div>
      <span data-testid="state">{state.status === "done" ? `done ${state.url}` : state.status}</span>
      <button onClick={start}>Скачать</button>
      <button onClick={cancel}>Отменить</button>
    </div>
  );
}

const settle = async () => {
  for (let i = 0; i < 20; i++) await act(async () => await new Promise((r) => setTimeout(r, 0)));
};

let t: TestLoader;
afterEach(() => {
  cleanup();
  t?.server.releaseAll();
});

describe("useMediaFile", () => {
  it("a view without an element counts as on screen and loads by itself", async () => {
    t = testLoader();
    const f = fileAddress("a.jpg");
    t.server.add(f.key, { bytes: bytes(1000) });
    render(<Photo address={f.address} auto loader={t.loader} />);
    await settle();
    expect(screen.getByTestId("state").textContent).toBe("done blob:test/1");
  });

  it("blob and data addresses are done at once, without a request", () => {
    t = testLoader();
    render(<Photo address="blob:https://x/1" auto={false} loader={t.loader} />);
    expect(screen.getByTestId("state").textContent).toBe("done blob:https://x/1");
    expect(t.server.requests).toHaveLength(0);
  });

  it("a file that does not load by itself waits for the button; cancel stops it and forgets its bytes", async () => {
    t = testLoader();
    t.settings.account = null;
    const f = fileAddress("big.pdf");
    t.server.add(f.key, { bytes: bytes(1000), type: "application/pdf" });
    t.server.holding = true;
    const view = render(<Photo address={f.address} auto={false} loader={t.loader} />);
    await settle();
    expect(t.server.requests).toHaveLength(0);
    act(() => screen.getByText("Скачать").click());
    await settle();
    expect(t.server.requests).toHaveLength(1);
    expect(screen.getByTestId("state").textContent).toBe("loading");
    act(() => screen.getByText("Отменить").click());
    await settle();
    expect(t.loader.inspect(f.key)).toMatchObject({ status: "idle", got: 0 });
    view.unmount();
    expect(t.loader.inspect(f.key)?.listeners.size).toBe(0);
  });
});
