import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CabinetServicesContext } from "../cabinet";
import { cabinetFixture } from "../cabinet/testing";
import { ObservableStore } from "../store";
import { UiProvider } from "../ui";
import { AppVersionLine } from "./app_version";
import { desktopServices, UPDATER_PROGRESS_EVENT } from "./bridge";
import { ProfileScreen } from "./ProfileScreen";
import { registerServiceWorker } from "./service_worker";
import { deferred, fakeShellBridge } from "./testing";
import { UpdateDialog, UpdateOverlay, previewRequested } from "./UpdateDialog";
import { CHECK_INTERVAL_MS } from "./update_controller";

const OFFER = { rid: 1, version: "1.0.7" };

function shell() {
  const download = deferred();
  const bridge = fakeShellBridge({
    "updater:check": () => OFFER,
    "resources:close": () => null,
    "updater:download_and_install": () => download.promise,
    "process:restart": () => null,
    "app:version": () => "1.0.6",
  });
  return { bridge, download };
}

function renderDialog(props: Parameters<typeof UpdateDialog>[0]) {
  const calls = new ObservableStore({ inProgress: false });
  const dialogs = new ObservableStore({ legalShown: false });
  render(
    <UiProvider>
      <UpdateDialog calls={calls} dialogs={dialogs} {...props} />
    </UiProvider>,
  );
  return { calls, dialogs };
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const dialogShown = () => screen.queryByRole("dialog") !== null;
const button = (name: RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("update dialog", () => {
  it("walks from the offer through the download to the restart", async () => {
    const { bridge, download } = shell();
    renderDialog({ updater: desktopServices(bridge) });
    await flush();

    expect(screen.getByText("Новая версия Orvex")).toBeTruthy();
    expect(screen.getByText("После установки потребуется перезапуск.")).toBeTruthy();
    expect(screen.getByText("Версия 1.0.7")).toBeTruthy();

    fireEvent.click(button(/Обновить приложение/));
    await flush();
    expect(screen.getByText("Загрузка и установка обновления…")).toBeTruthy();
    expect(button(/Позже/).disabled).toBe(true);
    // no total yet: no bar
    expect(screen.queryByText("Обновление приложения")).toBeNull();

    act(() => bridge.emit(UPDATER_PROGRESS_EVENT, { rid: 1, event: "Started", contentLength: 200 }));
    act(() => bridge.emit(UPDATER_PROGRESS_EVENT, { rid: 1, event: "Progress", chunkLength: 90 }));
    expect(screen.getByText("Обновление приложения")).toBeTruthy();
    expect(screen.getByText("45%")).toBeTruthy();
    expect((screen.getByRole("progressbar") as HTMLProgressElement).value).toBe(45);

    await act(async () => {
      download.resolve(null);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByText("Обновление готово")).toBeTruthy();
    expect(screen.getByText("Обновление установлено. Сохраните работу и перезапустите приложение.")).toBeTruthy();
    fireEvent.click(button(/Перезапустить/));
    await flush();
    expect(bridge.calls.map((c) => c.command)).toContain("process:restart");
  });

  it("shows the error of a refused download and keeps the offer for another try", async () => {
    const { bridge, download } = shell();
    renderDialog({ updater: desktopServices(bridge) });
    await flush();
    fireEvent.click(button(/Обновить приложение/));
    await act(async () => {
      download.reject("signature mismatch");
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByRole("alert").textContent).toBe("Не удалось обновить приложение. Проверьте сеть и повторите.");
    expect(button(/Обновить приложение/).disabled).toBe(false);
    expect(button(/Позже/).disabled).toBe(false);
  });

  it("stays hidden during a call and shows when the call ends", async () => {
    const { bridge } = shell();
    const { calls } = renderDialog({ updater: desktopServices(bridge) });
    act(() => calls.setState({ inProgress: true }));
    await flush();
    expect(dialogShown()).toBe(false);
    act(() => calls.setState({ inProgress: false }));
    expect(screen.getByText("Новая версия Orvex")).toBeTruthy();
  });

  it("waits while the legal documents dialog is shown", async () => {
    const { bridge } = shell();
    const { dialogs } = renderDialog({ updater: desktopServices(bridge) });
    act(() => dialogs.setState({ legalShown: true }));
    await flush();
    expect(dialogShown()).toBe(false);
    act(() => dialogs.setState({ legalShown: false }));
    expect(screen.getByText("Новая версия Orvex")).toBeTruthy();
  });

  it("«Позже» closes it until a later check offers again", async () => {
    const { bridge } = shell();
    renderDialog({ updater: desktopServices(bridge) });
    await flush();
    fireEvent.click(button(/Позже/));
    expect(screen.queryByText("Новая версия Orvex")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS));
    expect(screen.getByText("Новая версия Orvex")).toBeTruthy();
  });

  it("in a browser with the preview switch simulates the download", async () => {
    renderDialog({ updater: null, preview: true });
    expect(screen.getByText("Новая версия Orvex")).toBeTruthy();
    fireEvent.click(button(/Обновить приложение/));
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(screen.getByText("40%")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(900));
    expect(screen.getByText("Обновление готово")).toBeTruthy();
    fireEvent.click(button(/Перезапустить/));
    expect(screen.queryByText("Обновление готово")).toBeNull();
  });

  it("in a browser without the preview switch never opens", async () => {
    window.history.replaceState(null, "", "/cabinet/");
    renderDialog({});
    await act(() => vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2));
    expect(dialogShown()).toBe(false);
  });
});

describe("preview switch", () => {
  it.each([
    ["?previewUpdate=1", false, true],
    ["?tab=2&previewUpdate=1", false, true],
    ["?previewUpdate=true", false, false],
    ["", false, false],
    ["?previewUpdate=1", true, false],
  ])("%s (in the shell: %s) → %s", (search, inShell, expected) => {
    expect(previewRequested(search, inShell)).toBe(expected);
  });

  it("opens the preview from the page address in a browser", () => {
    window.history.replaceState(null, "", "/cabinet/?previewUpdate=1");
    renderDialog({});
    expect(screen.getByText("Новая версия Orvex")).toBeTruthy();
    expect(screen.getByText(/^Версия /)).toBeTruthy();
    window.history.replaceState(null, "", "/cabinet/");
  });
});

describe("inside the shell", () => {
  let uninstall: () => void = () => undefined;
  afterEach(() => uninstall());

  it("asks nothing in a support session", async () => {
    const { bridge } = shell();
    uninstall = bridge.install();
    const fx = cabinetFixture({ impersonated: true });
    render(
      <UiProvider>
        <CabinetServicesContext.Provider value={fx.services}>
          <UpdateOverlay />
        </CabinetServicesContext.Provider>
      </UiProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS));
    expect(bridge.calls).toEqual([]);
    expect(dialogShown()).toBe(false);
  });

  it("the overlay checks through the page's bridge and ignores the preview switch", async () => {
    const { bridge } = shell();
    uninstall = bridge.install();
    window.history.replaceState(null, "", "/cabinet/?previewUpdate=1");
    const fx = cabinetFixture();
    render(
      <UiProvider>
        <CabinetServicesContext.Provider value={fx.services}>
          <UpdateOverlay />
        </CabinetServicesContext.Provider>
      </UiProvider>,
    );
    await flush();
    expect(bridge.calls.map((c) => c.command)).toEqual(["updater:check"]);
    expect(screen.getByText("Версия 1.0.7")).toBeTruthy();
    window.history.replaceState(null, "", "/cabinet/");
  });

  it("the profile page shows the program's version; a browser shows none", async () => {
    const fx = cabinetFixture();
    const profile = () =>
      render(
        <CabinetServicesContext.Provider value={fx.services}>
          <ProfileScreen />
        </CabinetServicesContext.Provider>,
      );
    profile();
    await flush();
    expect(screen.getByText("Ирина Петрова")).toBeTruthy();
    expect(screen.queryByText(/^Версия /)).toBeNull();
    cleanup();

    uninstall = shell().bridge.install();
    profile();
    await flush();
    expect(screen.getByText("Версия 1.0.6")).toBeTruthy();
  });

  it("a version the shell cannot tell shows no line", async () => {
    const bridge = fakeShellBridge({});
    uninstall = bridge.install();
    render(<AppVersionLine />);
    await flush();
    expect(bridge.calls.map((c) => c.command)).toEqual(["app:version"]);
    expect(screen.queryByText(/Версия/)).toBeNull();
  });

  it("registers no service worker; a browser does", async () => {
    const register = vi.fn(async () => ({}) as ServiceWorkerRegistration);
    const original = Object.getOwnPropertyDescriptor(navigator, "serviceWorker");
    Object.defineProperty(navigator, "serviceWorker", { value: { register }, configurable: true });
    try {
      uninstall = shell().bridge.install();
      expect(await registerServiceWorker("/sw.js", { scope: "/cabinet/" })).toBeNull();
      expect(register).not.toHaveBeenCalled();
      uninstall();
      uninstall = () => undefined;
      expect(await registerServiceWorker("/sw.js", { scope: "/cabinet/" })).not.toBeNull();
      expect(register).toHaveBeenCalledWith("/sw.js", { scope: "/cabinet/" });
    } finally {
      if (original) Object.defineProperty(navigator, "serviceWorker", original);
      else delete (navigator as unknown as { serviceWorker?: unknown }).serviceWorker;
    }
  });
});
