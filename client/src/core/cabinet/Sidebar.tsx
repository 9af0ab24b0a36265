// The sidebar: company badge, search, "Создать заявку", the sections and the account menu.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useStore } from "../store";
import { Button, Icon, Tooltip } from "../ui";
import { AccountMenu } from "./AccountMenu";
import { companyBadge } from "./company";
import { lazySection } from "./lazy";
import { itemMatches, visibleSections, type NavItem } from "./navigation";
import { ticketDialog } from "./registry";
import { useAccountSnapshot, useCabinetServices } from "./services";

// The palette (a dialog over the kit's dialog engine) is fetched when it first opens, the count
// badge when there is a count.
const CommandPalette = lazySection(() => import("./CommandPalette")).part((m) => m.CommandPalette);
const CountBadge = lazySection(() => import("./countBadge")).part((m) => m.CountBadge);

export const COLLAPSED_KEY = "cabinet.sidebar.reference-collapsed";
export const JOIN_REQUESTS_INTERVAL_MS = 45_000;
const EMPTY: string[] = [];

function readCollapsed(): boolean {
  try {
    return localStorage.getItem(COLLAPSED_KEY) !== "0";
  } catch {
    return true;
  }
}

function writeCollapsed(collapsed: boolean): void {
  try {
    localStorage.setItem(COLLAPSED_KEY, collapsed ? "1" : "0");
  } catch {
    /* the choice only lasts for this page */
  }
}

/** Focus in a text field, a dialog or a menu keeps Ctrl+B for itself. */
function focusTakesShortcut(): boolean {
  const el = document.activeElement as HTMLElement | null;
  if (!el || el === document.body) return false;
  if (el.isContentEditable) return true;
  if (
    el.closest('input, textarea, select, [role="textbox"], [role="dialog"], [role="menu"], .ant-modal, .ant-dropdown')
  )
    return true;
  return false;
}

export function useSidebarCollapse(): [boolean, () => void] {
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const toggle = useCallback(() => {
    setCollapsed((c) => {
      writeCollapsed(!c);
      return !c;
    });
  }, []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      if (event.key.toLowerCase() !== "b" && event.code !== "KeyB") return;
      if (focusTakesShortcut()) return;
      event.preventDefault();
      toggle();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [toggle]);
  return [collapsed, toggle];
}

function useJoinRequestCount(): number | null {
  const { api, capabilities } = useCabinetServices();
  const allowed = useStore(capabilities, (s) => s.ready && s.perms.includes("users.manage"));
  const [count, setCount] = useState<number | null>(null);
  useEffect(() => {
    if (!allowed) {
      setCount(null);
      return;
    }
    let alive = true;
    const poll = () => {
      api.get<{ requests?: unknown[] }>("/company/join-requests").then(
        (answer) => {
          if (alive) setCount(Array.isArray(answer?.requests) ? answer.requests.length : 0);
        },
        () => undefined,
      );
    };
    poll();
    const timer = setInterval(poll, JOIN_REQUESTS_INTERVAL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [allowed, api]);
  return count;
}

export interface SidebarProps {
  activeUrl: string;
  collapsed: boolean;
  onToggle: () => void;
  navigate: (address: string, replace?: boolean, fresh?: boolean) => void;
}

export function Sidebar(props: SidebarProps) {
  const { capabilities, companyNames, loadCompanyNames } = useCabinetServices();
  const account = useAccountSnapshot();
  // The names come with the sessions list; draw the badge again once it is in.
  const [, setNamesLoaded] = useState(0);
  useEffect(() => {
    let alive = true;
    loadCompanyNames().then(
      () => alive && setNamesLoaded((n) => n + 1),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [loadCompanyNames, account.company]);
  const perms = useStore(capabilities, (s) => (s.ready ? s.perms : EMPTY));
  const modules = useStore(capabilities, (s) => (s.ready ? s.modules : EMPTY));
  // canNav reads the hint before the first answer; redraw on every change of the snapshot.
  useStore(capabilities, (s) => s);
  const sections = useMemo(() => visibleSections(perms, modules), [perms, modules]);
  const joinRequests = useJoinRequestCount();
  const [paletteOpen, setPaletteOpen] = useState(false);
  // Once opened it stays drawn, so that closing it plays the dialog's leave.
  const [paletteUsed, setPaletteUsed] = useState(false);
  if (paletteOpen && !paletteUsed) setPaletteUsed(true);

  const names = companyNames();
  const badge = companyBadge(account.company ? names[account.company] : null);
  const readOnly = account.scope === "read_only";
  const canCreate = capabilities.canNav("tickets.create");

  const openTicketDialog = () => {
    const open = ticketDialog();
    const page = () => props.navigate("/cabinet/tickets/create/");
    if (open) void Promise.resolve(open()).catch(page);
    else page();
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "k" && !focusTakesShortcut()) {
        event.preventDefault();
        setPaletteOpen(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const renderItem = (item: NavItem) => {
    const current = itemMatches(item, props.activeUrl);
    const count = item.path === "/cabinet/team" && joinRequests ? joinRequests : 0;
    const label = (
      <a
        href={item.path === "/cabinet" ? "/cabinet/" : item.path + "/"}
        className={"cabinet-nav__link" + (current ? " cabinet-nav__link--current" : "")}
        aria-current={current ? "page" : undefined}
        aria-label={props.collapsed ? item.label : undefined}
      >
        <span className="cabinet-nav__icon" aria-hidden="true">
          <Icon name={item.icon} />
        </span>
        {props.collapsed ? null : <span className="cabinet-nav__label">{item.label}</span>}
        {!props.collapsed && item.badge ? <span className="cabinet-nav__badge">{item.badge}</span> : null}
        {count ? <CountBadge count={count} title="Заявки на вступление" /> : null}
      </a>
    );
    return (
      <li key={item.path}>
        {props.collapsed ? (
          <Tooltip title={item.label} placement="right">
            {label}
          </Tooltip>
        ) : (
          label
        )}
      </li>
    );
  };

  return (
    <aside className={"cabinet-sidebar" + (props.collapsed ? " cabinet-sidebar--collapsed" : "")}>
      <div className="cabinet-sidebar__top">
        <div className="cabinet-badge" title={badge.form ? `${badge.form} ${badge.title}` : badge.title}>
          {props.collapsed ? (
            <span className="cabinet-badge__avatar">{badge.title.replace(/[«»]/g, "").slice(0, 1)}</span>
          ) : (
            <>
              {badge.form ? <span className="cabinet-badge__form">{badge.form}</span> : null}
              <span className="cabinet-badge__name">{badge.title}</span>
            </>
          )}
        </div>
        <Button
          type="text"
          className="cabinet-sidebar__toggle"
          aria-label={props.collapsed ? "Развернуть меню" : "Свернуть меню"}
          aria-pressed={props.collapsed}
          onClick={props.onToggle}
        >
          <Icon name={props.collapsed ? "menu-unfold" : "menu-fold"} />
        </Button>
      </div>
      <div className="cabinet-sidebar__actions">
        <Button
          onClick={() => setPaletteOpen(true)}
          aria-label="Поиск"
          block={!props.collapsed}
          icon={<Icon name="search" />}
        >
          {props.collapsed ? null : "Поиск"}
        </Button>
        {canCreate ? (
          <Button
            type="primary"
            block={!props.collapsed}
            disabled={readOnly}
            title={readOnly ? "Компания доступна только для просмотра" : undefined}
            aria-label="Создать заявку"
            onClick={openTicketDialog}
            icon={<Icon name="plus" />}
          >
            {props.collapsed ? null : "Создать заявку"}
          </Button>
        ) : null}
      </div>
      <nav className="cabinet-nav" aria-label="Разделы кабинета">
        {sections.map((section) => (
          <div key={section.title ?? "main"} className="cabinet-nav__section">
            {section.title && !props.collapsed ? <h2 className="cabinet-nav__heading">{section.title}</h2> : null}
            <ul>{section.items.map(renderItem)}</ul>
          </div>
        ))}
      </nav>
      <AccountMenu collapsed={props.collapsed} navigate={props.navigate} />
      {paletteUsed ? (
        <CommandPalette
          open={paletteOpen}
          onClose={() => setPaletteOpen(false)}
          sections={sections}
          navigate={props.navigate}
        />
      ) : null}
    </aside>
  );
}
