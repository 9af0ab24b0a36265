// The workspace: open sections as tabs, each guarded, each with its own address and scroll.
import {
  Component,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ErrorInfo,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { useStore } from "../store";
import { Button, CenteredMessage } from "../ui";
import { guardRoute } from "./guard";
import { mayLeaveTab, tabHasLeaveGuard } from "./leave";
import { drawsFromHint, lookupScreen, WorkspaceContext, type WorkspaceContextValue } from "./registry";
import { useCabinetServices } from "./services";
import {
  activateTab,
  closeTab,
  CHAT_TAB_ID,
  followAddress,
  HOME_TAB,
  initialWorkspace,
  openAddress,
  type WorkspaceState,
  type WorkspaceTab,
} from "./tabs";
import { HomeScreen } from "./HomeScreen";
import { useTabStripScroll } from "./tabScroll";

export function currentAddress(): string {
  return window.location.pathname + window.location.search + window.location.hash;
}

/** An address inside the cabinet of this origin, as path + query + fragment; else null. */
export function cabinetAddress(address: string): string | null {
  let url: URL;
  try {
    url = new URL(address, window.location.href);
  } catch {
    return null;
  }
  if (url.origin !== window.location.origin) return null;
  if (url.pathname !== "/cabinet" && !url.pathname.startsWith("/cabinet/")) return null;
  return url.pathname + url.search + url.hash;
}

export interface WorkspaceController {
  state: WorkspaceState;
  navigate: (address: string, replace?: boolean, fresh?: boolean) => void;
  activate: (id: string) => void;
  close: (id: string) => void;
  scrollerRef: RefObject<HTMLDivElement | null>;
}

export function useWorkspaceController(): WorkspaceController {
  const { loadPage } = useCabinetServices();
  const [state, setState] = useState<WorkspaceState>(() => initialWorkspace(currentAddress()));
  const stateRef = useRef(state);
  stateRef.current = state;
  const scrollerRef = useRef<HTMLDivElement | null>(null);
  const scrolls = useRef(new Map<string, number>());
  // How the next address change reaches the history: a new entry, a replaced one, or none.
  const historyMode = useRef<"push" | "replace" | "none">("replace");

  const change = useCallback((next: WorkspaceState, mode: "push" | "replace" | "none") => {
    const prev = stateRef.current;
    if (next.activeId !== prev.activeId && scrollerRef.current) {
      scrolls.current.set(prev.activeId, scrollerRef.current.scrollTop);
    }
    historyMode.current = mode;
    stateRef.current = next;
    setState(next);
  }, []);

  const navigate = useCallback(
    (address: string, replace = false, fresh?: boolean) => {
      const inside = cabinetAddress(address);
      if (inside === null) {
        loadPage(address, replace);
        return;
      }
      const before = stateRef.current;
      const next = openAddress(before, inside, fresh === undefined ? {} : { fresh });
      // The active tab's screen is asked when that tab is about to show another address.
      const leaving = before.tabs.find((t) => t.id === before.activeId);
      const staying = next.tabs.find((t) => t.id === before.activeId);
      if (leaving && staying?.url !== leaving.url && tabHasLeaveGuard(leaving.id)) {
        void mayLeaveTab(leaving.id, { to: staying ? staying.url : null }).then((ok) => {
          if (ok && stateRef.current === before) change(next, replace ? "replace" : "push");
        });
        return;
      }
      change(next, replace ? "replace" : "push");
    },
    [change, loadPage],
  );

  const activate = useCallback((id: string) => change(activateTab(stateRef.current, id), "push"), [change]);
  const close = useCallback(
    (id: string) => {
      const before = stateRef.current;
      if (!tabHasLeaveGuard(id)) {
        change(closeTab(before, id), "replace");
        return;
      }
      void mayLeaveTab(id, { to: null }).then((ok) => {
        if (ok && stateRef.current === before) change(closeTab(before, id), "replace");
      });
    },
    [change],
  );

  useEffect(() => {
    const follow = () => {
      const inside = cabinetAddress(window.location.href);
      if (inside !== null) change(followAddress(stateRef.current, inside), "none");
    };
    window.addEventListener("popstate", follow);
    window.addEventListener("hashchange", follow);
    return () => {
      window.removeEventListener("popstate", follow);
      window.removeEventListener("hashchange", follow);
    };
  }, [change]);

  const active = state.tabs.find((t) => t.id === state.activeId) ?? state.tabs[0];
  useEffect(() => {
    const mode = historyMode.current;
    historyMode.current = "push";
    if (mode === "none" || currentAddress() === active.url) return;
    if (mode === "replace") window.history.replaceState(window.history.state, "", active.url);
    else window.history.pushState(null, "", active.url);
  }, [active.url, state]);

  useLayoutEffect(() => {
    if (scrollerRef.current) scrollerRef.current.scrollTop = scrolls.current.get(state.activeId) ?? 0;
  }, [state.activeId]);

  return { state, navigate, activate, close, scrollerRef };
}

/** Takes over plain clicks on links into the cabinet; section links of the sidebar open fresh. */
export function useLinkInterception(navigate: WorkspaceController["navigate"]): void {
  useEffect(() => {
    const onClick = (event: MouseEvent) => {
      if (event.defaultPrevented || event.button !== 0) return;
      if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
      const target = event.target as Element | null;
      const link = target?.closest?.("a[href]") as HTMLAnchorElement | null;
      if (!link || link.hasAttribute("download")) return;
      const frame = link.getAttribute("target");
      if (frame && frame !== "_self") return;
      const inside = cabinetAddress(link.href);
      if (inside === null) return;
      event.preventDefault();
      const inSectionNav = !!link.closest('nav[aria-label="Разделы кабинета"]');
      const plain = !/[?#]/.test(inside);
      navigate(inside, false, inSectionNav && plain ? true : undefined);
    };
    document.addEventListener("click", onClick);
    return () => document.removeEventListener("click", onClick);
  }, [navigate]);
}

// ---- the tab strip ---------------------------------------------------------------------------

export function TabStrip(props: { controller: WorkspaceController }) {
  const { state, activate, close } = props.controller;
  const strip = useRef<HTMLDivElement>(null);
  const tabs = state.tabs;
  const { sides, scrollBy } = useTabStripScroll(strip, state.activeId, tabs.length);

  const focusTab = (id: string) => {
    activate(id);
    requestAnimationFrame(() => strip.current?.querySelector<HTMLElement>(`[data-tab-id="${id}"]`)?.focus());
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>, tab: WorkspaceTab) => {
    const index = tabs.findIndex((t) => t.id === tab.id);
    let next: WorkspaceTab | undefined;
    if (event.key === "ArrowRight") next = tabs[(index + 1) % tabs.length];
    else if (event.key === "ArrowLeft") next = tabs[(index - 1 + tabs.length) % tabs.length];
    else if (event.key === "Home") next = tabs[0];
    else if (event.key === "End") next = tabs[tabs.length - 1];
    else if (event.key === "Delete" && tab.id !== HOME_TAB.id) {
      event.preventDefault();
      const after = closeTab(state, tab.id);
      close(tab.id);
      requestAnimationFrame(() =>
        strip.current?.querySelector<HTMLElement>(`[data-tab-id="${after.activeId}"]`)?.focus(),
      );
      return;
    }
    if (next) {
      event.preventDefault();
      focusTab(next.id);
    }
  };

  const more = (sides.before ? " cabinet-tabstrip--before" : "") + (sides.after ? " cabinet-tabstrip--after" : "");
  return (
    <div className={"cabinet-tabstrip" + more}>
      {sides.before ? (
        <button
          type="button"
          className="cabinet-tabstrip__arrow cabinet-tabstrip__arrow--before"
          aria-label="Предыдущие вкладки"
          title="Предыдущие вкладки"
          tabIndex={-1}
          onClick={() => scrollBy(-1)}
        >
          ‹
        </button>
      ) : null}
      <div className="cabinet-tabs" role="tablist" aria-label="Открытые разделы" ref={strip}>
        {tabs.map((tab) => {
          const selected = tab.id === state.activeId;
          return (
            <div key={tab.id} className={"cabinet-tab" + (selected ? " cabinet-tab--active" : "")}>
              <button
                type="button"
                role="tab"
                data-tab-id={tab.id}
                id={`cabinet-tab-${tab.id}`}
                aria-selected={selected}
                aria-controls={`cabinet-panel-${tab.id}`}
                tabIndex={selected ? 0 : -1}
                className="cabinet-tab__label"
                onClick={() => activate(tab.id)}
                onKeyDown={(e) => onKeyDown(e, tab)}
              >
                {tab.title}
              </button>
              {tab.id !== HOME_TAB.id ? (
                <button
                  type="button"
                  className="cabinet-tab__close"
                  aria-label={`Закрыть вкладку «${tab.title}»`}
                  tabIndex={-1}
                  onClick={() => close(tab.id)}
                >
                  ×
                </button>
              ) : null}
            </div>
          );
        })}
      </div>
      {sides.after ? (
        <button
          type="button"
          className="cabinet-tabstrip__arrow cabinet-tabstrip__arrow--after"
          aria-label="Следующие вкладки"
          title="Следующие вкладки"
          tabIndex={-1}
          onClick={() => scrollBy(1)}
        >
          ›
        </button>
      ) : null}
    </div>
  );
}

// ---- one tab's content -----------------------------------------------------------------------

/** Keeps a failure (a render error, a chunk that did not load) inside its tab, with a retry. */
export class ScreenBoundary extends Component<{ children: ReactNode }, { failed: boolean; attempt: number }> {
  override state = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<{ failed: boolean }> {
    return { failed: true };
  }

  override componentDidCatch(_error: unknown, _info: ErrorInfo): void {
    // The failure stays inside this tab; the rest of the cabinet goes on.
  }

  override render() {
    if (this.state.failed) {
      return (
        <div className="cabinet-screen-error" role="alert">
          {"Не удалось открыть раздел. "}
          <Button onClick={() => this.setState((s) => ({ failed: false, attempt: s.attempt + 1 }))}>Повторить</Button>
        </div>
      );
    }
    return <div key={this.state.attempt}>{this.props.children}</div>;
  }
}

export function Placeholder(props: { title: string }) {
  return (
    <CenteredMessage
      title={props.title}
      text="Раздел готовится к работе в этой версии Orvex. Остальные разделы кабинета доступны в меню слева."
    />
  );
}

function TabContent(props: { tab: WorkspaceTab; ctx: WorkspaceContextValue }) {
  const { capabilities } = useCabinetServices();
  const caps = useStore(capabilities, (s) => s);
  const { tab, ctx } = props;

  const early = !caps.ready && caps.hint !== null && drawsFromHint(tab.url);
  if (!caps.ready && !early) {
    return (
      <CenteredMessage
        title="Загрузка доступа…"
        actions={<Button onClick={() => void capabilities.load()}>Повторить</Button>}
      />
    );
  }
  const verdict = early
    ? guardRoute(tab.url, {
        can: (p) => capabilities.canNav(p),
        has: (m) => capabilities.has(m),
        perms: caps.hint!.perms,
        modules: caps.hint!.modules,
      })
    : guardRoute(tab.url, {
        can: (p) => capabilities.can(p),
        has: (m) => capabilities.has(m),
        perms: caps.perms,
        modules: caps.modules,
      });
  if (early && verdict.kind !== "allowed") {
    return (
      <CenteredMessage
        title="Загрузка доступа…"
        actions={<Button onClick={() => void capabilities.load()}>Повторить</Button>}
      />
    );
  }
  if (verdict.kind === "permission") {
    return (
      <CenteredMessage
        title="Недостаточно прав"
        text={"Нет доступа в " + verdict.name + ". Доступ выдает администратор компании."}
      />
    );
  }
  if (verdict.kind === "module") {
    return (
      <CenteredMessage
        title={"Раздел «" + verdict.name + "» недоступен"}
        text="Модуль не подключен для компании. Условия подключения можно уточнить в поддержке."
      />
    );
  }
  if (tab.id === HOME_TAB.id && /^\/cabinet\/?$/.test(tab.url.replace(/[?#].*$/, ""))) {
    return <HomeScreen {...ctx} />;
  }
  const found = lookupScreen(tab.url);
  if (found.kind === "unknown") return <CenteredMessage title="Раздел недоступен." />;
  if (found.kind === "placeholder") return <Placeholder title={tab.title} />;
  const Screen = found.screen;
  return <Screen {...ctx} />;
}

function TabPanel(props: { tab: WorkspaceTab; active: boolean; navigate: WorkspaceController["navigate"] }) {
  const { tab, active, navigate } = props;
  const ctx = useMemo<WorkspaceContextValue>(
    () => ({ url: tab.url, active, navigate, tabId: tab.id }),
    [tab.url, active, navigate, tab.id],
  );
  return (
    <div
      role="tabpanel"
      id={`cabinet-panel-${tab.id}`}
      aria-labelledby={`cabinet-tab-${tab.id}`}
      hidden={!active}
      className="cabinet-panel"
    >
      <WorkspaceContext.Provider value={ctx}>
        <ScreenBoundary>
          <TabContent tab={tab} ctx={ctx} />
        </ScreenBoundary>
      </WorkspaceContext.Provider>
    </div>
  );
}

/** The sections area and the messenger's own panel; both stay mounted and keep their state. */
export function WorkspacePanels(props: { controller: WorkspaceController; header?: ReactNode }) {
  const { state, navigate, scrollerRef } = props.controller;
  const chat = state.tabs.find((t) => t.id === CHAT_TAB_ID);
  const chatActive = state.activeId === CHAT_TAB_ID;
  const inert = (on: boolean) => (on ? { inert: true } : {});
  return (
    <>
      <div
        className="cabinet-sections"
        ref={scrollerRef}
        hidden={chatActive}
        {...inert(chatActive)}
        data-testid="cabinet-sections"
      >
        {props.header}
        {state.tabs
          .filter((t) => t.id !== CHAT_TAB_ID)
          .map((tab) => (
            <TabPanel key={tab.id} tab={tab} active={tab.id === state.activeId} navigate={navigate} />
          ))}
      </div>
      {chat ? (
        <div className="cabinet-messenger" hidden={!chatActive} {...inert(!chatActive)}>
          <TabPanel tab={chat} active={chatActive} navigate={navigate} />
        </div>
      ) : null}
    </>
  );
}
